# The IDs that korvia2_notification gives the notification of a service and
# that of a host, and the ID of a notification named "pager".
output "of_service" {
  value = provider::korvia2::notification_id("web01", "http", "")
}

output "of_host" {
  value = provider::korvia2::notification_id("web01", "", "")
}

output "named" {
  value = provider::korvia2::notification_id("web01", "http", "pager")
}
