terraform import korvia2_apiuser.dashboard 'dashboard'
