import {
  to = korvia2_host.web01
  id = "web01"
}
