data "korvia2_servicegroup" "web" {
  name = "web-services"
}

output "web_display_name" {
  value = data.korvia2_servicegroup.web.display_name
}
