resource "korvia2_host" "web01" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}

resource "korvia2_checkcommand" "http" {
  name      = "check-http"
  command   = "/usr/lib/korvia2/plugins/check_http -H $address$"
  templates = ["plugin-check-command"]
}

resource "korvia2_service" "http" {
  name          = "http"
  hostname      = korvia2_host.web01.hostname
  check_command = korvia2_checkcommand.http.name
  templates     = ["generic-service"]
  vars = {
    http_uri = "/health"
  }
  check_interval     = 30
  check_timeout      = 7.5
  max_check_attempts = 5

  # Deleting a host deletes its services on the server: replace the service
  # whenever its host is replaced.
  lifecycle {
    replace_triggered_by = [korvia2_host.web01.id]
  }
}
