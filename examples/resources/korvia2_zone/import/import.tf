import {
  to = korvia2_zone.global_templates
  id = "global-templates"
}
