terraform import korvia2_checkcommand.http 'check-http'
