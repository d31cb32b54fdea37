# The dependency web01!uplink of host web01.
data "korvia2_dependency" "uplink" {
  child_host_name = "web01"
  name            = "uplink"
}

output "uplink_parent" {
  value = data.korvia2_dependency.uplink.parent_host_name
}
