# The names of the host templates whose name starts with "generic".
data "korvia2_templates" "generic" {
  kind  = "host"
  match = "generic*"
}

output "generic_host_templates" {
  value = data.korvia2_templates.generic.names
}
