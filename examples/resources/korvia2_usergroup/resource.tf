resource "korvia2_usergroup" "operators" {
  name         = "operators"
  display_name = "Operators"
}
