terraform import korvia2_hostgroup.linux 'linux-servers'
