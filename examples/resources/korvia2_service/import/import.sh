terraform import korvia2_service.http 'web01!http'
