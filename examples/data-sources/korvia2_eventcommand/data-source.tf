data "korvia2_eventcommand" "restart" {
  name = "restart-httpd"
}

output "restart_command" {
  value = data.korvia2_eventcommand.restart.command
}
