data "korvia2_usergroup" "operators" {
  name = "operators"
}

output "operators_display_name" {
  value = data.korvia2_usergroup.operators.display_name
}
