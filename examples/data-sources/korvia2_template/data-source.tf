# Fails the plan when the server has no such host template.
data "korvia2_template" "generic_host" {
  kind = "host"
  name = "generic-host"
}

output "generic_host_defined_in" {
  value = data.korvia2_template.generic_host.path
}
