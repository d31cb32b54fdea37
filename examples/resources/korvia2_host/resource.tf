resource "korvia2_hostgroup" "linux" {
  name         = "linux-servers"
  display_name = "Linux servers"
}

resource "korvia2_host" "web01" {
  hostname      = "web01"
  address       = "192.0.2.10"
  check_command = "hostalive"
  groups        = [korvia2_hostgroup.linux.name]
  templates     = ["generic-host"]
  display_name  = "Web server 01"
  notes         = "Front end of the shop"
  # Seconds; fractions count. Left out, the server's own values apply.
  check_interval  = 60
  retry_interval  = 15
  enable_flapping = true
  vars = {
    os   = "linux"
    role = "web"
  }
  # Values that are not strings, written as HCL values.
  typed_vars = {
    disks = { "/" = { disk_wfree = "10%" } }
    ports = [22, 80]
  }

  # The server refuses to delete a host group that hosts still list, so a
  # replaced group takes its hosts along.
  lifecycle {
    replace_triggered_by = [korvia2_hostgroup.linux.id]
  }
}
