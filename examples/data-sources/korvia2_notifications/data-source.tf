# The notifications of host web01's services and of the host itself.
data "korvia2_notifications" "web01" {
  filter = "host.name == \"web01\""
}

output "web01_notifications" {
  value = data.korvia2_notifications.web01.names
}
