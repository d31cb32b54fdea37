# A small monitoring set-up: two web servers in a host group, an HTTP check
# command, an http service on each web server, an on-call user, and
# notifications of each service and of each host.
#
# The provider reads its settings from KORVIA2_API_URL, KORVIA2_API_USER,
# KORVIA2_API_PASSWORD (and KORVIA2_INSECURE_SKIP_TLS_VERIFY for a server
# with a self-signed certificate).

terraform {
  required_providers {
    korvia2 = {
      source  = "terraform.local/korvia2/korvia2"
      version = "0.1.0"
    }
  }
}

provider "korvia2" {}

variable "web_servers" {
  description = "Host names and addresses of the web servers."
  type        = map(string)
  default = {
    web01 = "192.0.2.10"
    web02 = "192.0.2.11"
  }
}

resource "korvia2_hostgroup" "web" {
  name         = "web-servers"
  display_name = "Web servers"
}

resource "korvia2_host" "web" {
  for_each = var.web_servers

  hostname      = each.key
  address       = each.value
  check_command = "hostalive"
  groups        = [korvia2_hostgroup.web.name]
  vars = {
    os   = "linux"
    role = "web"
  }

  # The server refuses to delete a host group that hosts still list.
  lifecycle {
    replace_triggered_by = [korvia2_hostgroup.web.id]
  }
}

resource "korvia2_checkcommand" "http" {
  name      = "check-http"
  command   = "/usr/lib/korvia2/plugins/check_http -H $address$"
  templates = ["plugin-check-command"]
  arguments = {
    "-w" = "5"
    "-c" = "10"
  }
}

resource "korvia2_service" "http" {
  for_each = korvia2_host.web

  name          = "http"
  hostname      = each.value.hostname
  check_command = korvia2_checkcommand.http.name

  # Deleting a host deletes its services and notifications on the server:
  # replace them along with their host. The trigger names the host's id,
  # which changes only when the host is replaced, not when it is updated.
  lifecycle {
    replace_triggered_by = [korvia2_host.web[each.key].id]
  }
}

resource "korvia2_user" "oncall" {
  name  = "oncall"
  email = "oncall@example.com"
}

resource "korvia2_notification" "http" {
  for_each = korvia2_service.http

  hostname    = each.value.hostname
  servicename = each.value.name
  command     = "mail-service-notification"
  users       = [korvia2_user.oncall.name]
  interval    = 900

  lifecycle {
    replace_triggered_by = [korvia2_service.http[each.key].id]
  }
}

resource "korvia2_notification" "host" {
  for_each = korvia2_host.web

  hostname = each.value.hostname
  command  = "mail-host-notification"
  users    = [korvia2_user.oncall.name]

  lifecycle {
    replace_triggered_by = [korvia2_host.web[each.key].id]
  }
}

output "service_ids" {
  description = "The server's names of the services."
  value       = [for s in korvia2_service.http : s.id]
}
