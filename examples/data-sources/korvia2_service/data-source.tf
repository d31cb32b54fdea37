data "korvia2_service" "ping" {
  hostname = "web01"
  name     = "ping"
}

output "ping_check_command" {
  value = data.korvia2_service.ping.check_command
}
