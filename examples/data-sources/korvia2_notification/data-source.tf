# A service notification; leave servicename out for the host's own.
data "korvia2_notification" "ping" {
  hostname    = "web01"
  servicename = "ping"
}

output "ping_notified_users" {
  value = data.korvia2_notification.ping.users
}
