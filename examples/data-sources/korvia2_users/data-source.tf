data "korvia2_users" "all" {}

output "users" {
  value = data.korvia2_users.all.names
}
