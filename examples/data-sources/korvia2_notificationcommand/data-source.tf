data "korvia2_notificationcommand" "mail" {
  name = "mail-host-notification"
}

output "mail_command_line" {
  value = data.korvia2_notificationcommand.mail.command_line
}
