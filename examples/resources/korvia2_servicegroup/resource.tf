resource "korvia2_servicegroup" "web" {
  name         = "web-services"
  display_name = "Web services"
  notes        = "HTTP and HTTPS checks"
}
