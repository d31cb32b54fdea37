resource "korvia2_host" "db01" {
  hostname      = "db01"
  address       = "192.0.2.20"
  check_command = "hostalive"
}

resource "korvia2_service" "mysql" {
  name          = "mysql"
  hostname      = korvia2_host.db01.hostname
  check_command = "mysql"

  lifecycle {
    replace_triggered_by = [korvia2_host.db01.id]
  }
}

# Named db01!backup on the server: every Sunday night the host is in downtime.
resource "korvia2_scheduleddowntime" "backup" {
  name      = "backup"
  host_name = korvia2_host.db01.hostname
  author    = "ops"
  comment   = "Weekly backup"
  ranges = {
    sunday = "02:00-04:00"
  }

  # Deleting a host deletes its scheduled downtimes on the server.
  lifecycle {
    replace_triggered_by = [korvia2_host.db01.id]
  }
}

# Named db01!mysql!dump on the server: a flexible downtime of the service,
# which begins when the service fails within the range and lasts 30 minutes.
resource "korvia2_scheduleddowntime" "dump" {
  name         = "dump"
  host_name    = korvia2_host.db01.hostname
  service_name = korvia2_service.mysql.name
  author       = "ops"
  comment      = "Nightly dump"
  ranges = {
    monday    = "01:00-02:00"
    wednesday = "01:00-02:00"
  }
  fixed    = false
  duration = 1800

  lifecycle {
    replace_triggered_by = [korvia2_service.mysql.id]
  }
}
