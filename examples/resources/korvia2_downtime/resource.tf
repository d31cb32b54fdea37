# The window of this run's change. Pin it: timestamp() changes on every plan,
# so a downtime built from it would be replaced each time.
variable "change_start" {
  type    = string
  default = "2030-06-01T22:00:00Z"
}

resource "korvia2_host" "web01" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}

resource "korvia2_service" "ping" {
  name          = "ping"
  hostname      = korvia2_host.web01.hostname
  check_command = "ping4"
}

# The host and, with all_services, each of its services: created after them.
resource "korvia2_downtime" "deploy" {
  host_name    = korvia2_host.web01.hostname
  all_services = true
  depends_on   = [korvia2_service.ping]
  start_time   = var.change_start
  end_time     = timeadd(var.change_start, "1h")
  author       = "pipeline"
  comment      = "Deploying release 42"
}

resource "korvia2_downtime" "restart" {
  host_name  = korvia2_host.web01.hostname
  start_time = var.change_start
  end_time   = timeadd(var.change_start, "4h")
  fixed      = false
  duration   = 900
  author     = "pipeline"
  comment    = "The web server restarts some time tonight"
}
