data "korvia2_notificationcommands" "all" {}

output "notificationcommands" {
  value = data.korvia2_notificationcommands.all.names
}
