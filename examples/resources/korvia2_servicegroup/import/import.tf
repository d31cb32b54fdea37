import {
  to = korvia2_servicegroup.web
  id = "web-services"
}
