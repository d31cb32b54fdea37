terraform import korvia2_scheduleddowntime.backup 'db01!backup'
