import {
  to = korvia2_eventcommand.restart
  id = "restart-httpd"
}
