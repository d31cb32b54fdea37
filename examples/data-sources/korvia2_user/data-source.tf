data "korvia2_user" "ops" {
  name = "ops"
}

output "ops_email" {
  value = data.korvia2_user.ops.email
}
