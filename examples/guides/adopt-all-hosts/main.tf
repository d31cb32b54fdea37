# Every host named in adopted_hosts, adopted as it is in one apply (Terraform
# 1.7 or later). The set is written in the configuration (a variables file
# made once from the listing, see list-hosts-to-adopt), never read from a live
# listing: an empty or failed listing cannot plan the destroy of a host.
variable "adopted_hosts" {
  description = "The names of the hosts to adopt."
  type        = set(string)
}

# Read during plan, so the import block's for_each is known then.
data "korvia2_host" "each" {
  for_each = var.adopted_hosts
  hostname = each.value
}

import {
  for_each = data.korvia2_host.each
  to       = korvia2_host.all[each.key]
  id       = each.value.id
}

# Every argument that must be written for the plan after the import to show
# no change; those left out (address6, check_interval and the others the
# server fills in by itself) keep what the import stored.
resource "korvia2_host" "all" {
  for_each      = data.korvia2_host.each
  hostname      = each.value.hostname
  address       = each.value.address
  check_command = each.value.check_command
  groups        = each.value.groups
  templates     = each.value.templates
  vars          = each.value.vars
  typed_vars    = each.value.typed_vars
}
