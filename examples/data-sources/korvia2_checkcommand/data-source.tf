data "korvia2_checkcommand" "ping" {
  name = "my-ping"
}

output "ping_command_line" {
  value = data.korvia2_checkcommand.ping.command
}
