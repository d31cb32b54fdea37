data "korvia2_zone" "global_templates" {
  name = "global-templates"
}

output "global_templates_is_global" {
  value = data.korvia2_zone.global_templates.global
}
