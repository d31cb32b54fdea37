resource "korvia2_zone" "global_templates" {
  name   = "global-templates"
  global = true
}
