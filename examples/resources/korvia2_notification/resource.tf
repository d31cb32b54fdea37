resource "korvia2_host" "web01" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.web01.hostname
  check_command = "ping4"

  lifecycle {
    replace_triggered_by = [korvia2_host.web01.id]
  }
}

resource "korvia2_user" "oncall" {
  name  = "oncall"
  email = "oncall@example.com"
}

# Named web01!ping!web01-ping on the server.
resource "korvia2_notification" "ping" {
  hostname    = korvia2_host.web01.hostname
  servicename = korvia2_service.ping.name
  command     = "mail-service-notification"
  users       = [korvia2_user.oncall.name]
  interval    = 900
  vars = {
    channel = "ops"
  }

  # Deleting a host or a service deletes its notifications on the server.
  lifecycle {
    replace_triggered_by = [korvia2_service.ping.id]
  }
}

# Named web01!web01 on the server: a notification of the host itself.
resource "korvia2_notification" "web01" {
  hostname = korvia2_host.web01.hostname
  command  = "mail-host-notification"
  users    = [korvia2_user.oncall.name]

  lifecycle {
    replace_triggered_by = [korvia2_host.web01.id]
  }
}

resource "korvia2_user" "pager" {
  name  = "pager"
  pager = "+1-555-0100"
}

# A service may have several notifications, each with its own name: these
# are named web01!ping!mail and web01!ping!pager on the server.
resource "korvia2_notification" "ping_mail" {
  hostname    = korvia2_host.web01.hostname
  servicename = korvia2_service.ping.name
  name        = "mail"
  command     = "mail-service-notification"
  users       = [korvia2_user.oncall.name]
  types       = ["Problem", "Recovery"]

  lifecycle {
    replace_triggered_by = [korvia2_service.ping.id]
  }
}

# Pages only for critical problems that last longer than five minutes.
resource "korvia2_notification" "ping_pager" {
  hostname    = korvia2_host.web01.hostname
  servicename = korvia2_service.ping.name
  name        = "pager"
  command     = "sms-service-notification"
  users       = [korvia2_user.pager.name]
  states      = ["Critical"]
  types       = ["Problem"]
  times       = { begin = 300 }

  lifecycle {
    replace_triggered_by = [korvia2_service.ping.id]
  }
}
