resource "korvia2_host" "router" {
  hostname      = "router"
  address       = "192.0.2.1"
  check_command = "hostalive"
}

resource "korvia2_host" "web01" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
}

resource "korvia2_service" "http" {
  name          = "http"
  hostname      = korvia2_host.web01.hostname
  check_command = "http"

  lifecycle {
    replace_triggered_by = [korvia2_host.web01.id]
  }
}

# Named web01!uplink on the server: web01 is reached through the router, so
# while the router is down, web01's checks and notifications wait.
resource "korvia2_dependency" "uplink" {
  name             = "uplink"
  child_host_name  = korvia2_host.web01.hostname
  parent_host_name = korvia2_host.router.hostname
  disable_checks   = true
  states           = ["Up"]

  # Deleting a host deletes its dependencies on the server, as child and as
  # parent.
  lifecycle {
    replace_triggered_by = [korvia2_host.web01.id, korvia2_host.router.id]
  }
}

# Named web01!http!uplink on the server: a dependency of the service.
resource "korvia2_dependency" "http_uplink" {
  name               = "uplink"
  child_host_name    = korvia2_host.web01.hostname
  child_service_name = korvia2_service.http.name
  parent_host_name   = korvia2_host.router.hostname

  lifecycle {
    replace_triggered_by = [korvia2_service.http.id, korvia2_host.router.id]
  }
}
