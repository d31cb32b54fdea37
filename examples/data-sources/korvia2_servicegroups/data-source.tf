data "korvia2_servicegroups" "all" {}

output "servicegroups" {
  value = data.korvia2_servicegroups.all.names
}
