data "korvia2_hostgroup" "linux" {
  name = "linux-servers"
}

output "linux_display_name" {
  value = data.korvia2_hostgroup.linux.display_name
}
