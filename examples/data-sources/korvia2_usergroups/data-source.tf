data "korvia2_usergroups" "all" {}

output "usergroups" {
  value = data.korvia2_usergroups.all.names
}
