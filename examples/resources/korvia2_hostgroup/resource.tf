resource "korvia2_hostgroup" "linux" {
  name         = "linux-servers"
  display_name = "Linux servers"
}
