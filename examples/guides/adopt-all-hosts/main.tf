# Every host on the server, adopted as it is in one apply (Terraform 1.7 or
# later). The listing and the per-host data sources are read during plan, so
# the import block's for_each is known then.
data "korvia2_hosts" "all" {}

data "korvia2_host" "each" {
  for_each = toset(data.korvia2_hosts.all.names)
  hostname = each.value
}

import {
  for_each = data.korvia2_host.each
  to       = korvia2_host.all[each.key]
  id       = each.value.id
}

resource "korvia2_host" "all" {
  for_each      = data.korvia2_host.each
  hostname      = each.value.hostname
  address       = each.value.address
  check_command = each.value.check_command
  groups        = each.value.groups
  templates     = each.value.templates
  vars          = each.value.vars
}
