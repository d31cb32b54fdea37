data "korvia2_hostgroups" "all" {}

output "hostgroups" {
  value = data.korvia2_hostgroups.all.names
}
