terraform import korvia2_notificationcommand.mail 'mail-host-notification'
