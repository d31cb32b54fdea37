terraform import korvia2_eventcommand.restart 'restart-httpd'
