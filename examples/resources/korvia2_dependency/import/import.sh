terraform import korvia2_dependency.uplink 'web01!uplink'
