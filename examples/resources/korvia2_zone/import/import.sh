terraform import korvia2_zone.global_templates 'global-templates'
