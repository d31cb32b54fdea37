data "korvia2_apiuser" "ui" {
  name = "ui"
}

output "ui_permissions" {
  value = data.korvia2_apiuser.ui.permissions
}
