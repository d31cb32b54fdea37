terraform import korvia2_usergroup.operators 'operators'
