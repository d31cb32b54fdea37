resource "korvia2_user" "oncall" {
  name  = "oncall"
  email = "oncall@example.com"
}
