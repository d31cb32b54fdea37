terraform import korvia2_user.oncall 'oncall'
