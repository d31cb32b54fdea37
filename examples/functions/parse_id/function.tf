# The parts of a service's ID, of the ID korvia2_notification gives a
# service's notification, and of a host's.
output "service" {
  value = provider::korvia2::parse_id("korvia2_service", "web01!http")
}

output "notification" {
  value = provider::korvia2::parse_id("korvia2_notification", "web01!http!web01-http")
}

output "host" {
  value = provider::korvia2::parse_id("korvia2_host", "web01")
}
