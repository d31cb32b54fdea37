terraform import korvia2_notification.ping 'web01!ping!web01-ping'
