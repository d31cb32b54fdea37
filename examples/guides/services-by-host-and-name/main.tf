# Services keyed by host and service name ("web01!http"), each replaced
# along with its host. replace_triggered_by takes each.key and no other
# value of each, so a terraform_data resource keyed like the services holds
# the id of each one's host: replacing a host changes it, and that change
# replaces the services of that host alone.

variable "hosts" {
  description = "Host names and addresses."
  type        = map(string)
  default = {
    web01 = "192.0.2.10"
    web02 = "192.0.2.11"
  }
}

variable "services" {
  description = "The services of each host, by host name."
  type        = map(list(string))
  default = {
    web01 = ["http", "ping"]
    web02 = ["ping"]
  }
}

locals {
  # "web01!http" = { host = "web01", name = "http" }, ...
  services = merge([
    for host, names in var.services : {
      for name in names : "${host}!${name}" => { host = host, name = name }
    }
  ]...)
}

resource "korvia2_host" "web" {
  for_each = var.hosts

  hostname      = each.key
  address       = each.value
  check_command = "hostalive"
}

# The id of each service's host, under the service's key.
resource "terraform_data" "service_host" {
  for_each = local.services

  input = korvia2_host.web[each.value.host].id
}

resource "korvia2_service" "check" {
  for_each = local.services

  name          = each.value.name
  hostname      = korvia2_host.web[each.value.host].hostname
  check_command = each.value.name

  # korvia2_host.web[each.value.host].id is refused here: "Only each.key may
  # be used in replace_triggered_by".
  lifecycle {
    replace_triggered_by = [terraform_data.service_host[each.key]]
  }
}
