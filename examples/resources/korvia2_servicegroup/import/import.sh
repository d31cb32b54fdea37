terraform import korvia2_servicegroup.web 'web-services'
