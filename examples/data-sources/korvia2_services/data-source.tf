# The services of host web01, named host!service.
data "korvia2_services" "web01" {
  filter = "host.name == \"web01\""
}

output "web01_services" {
  value = data.korvia2_services.web01.names
}
