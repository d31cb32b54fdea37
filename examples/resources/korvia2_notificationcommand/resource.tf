resource "korvia2_notificationcommand" "mail" {
  name         = "mail-host-notification"
  command      = "/usr/bin/mail"
  command_line = ["/usr/bin/mail", "-s", "$host.name$ is $host.state$", "$user.email$"]
  env = {
    HOST_NAME = "$host.name$"
  }
  timeout = 30
}
