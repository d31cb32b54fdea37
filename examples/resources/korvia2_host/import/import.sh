terraform import korvia2_host.web01 'web01'
