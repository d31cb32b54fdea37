resource "korvia2_eventcommand" "restart" {
  name    = "restart-httpd"
  command = "/usr/local/bin/restart-httpd"
  arguments = {
    "--host" = "$host.name$"
  }
}
