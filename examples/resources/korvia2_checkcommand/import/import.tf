import {
  to = korvia2_checkcommand.http
  id = "check-http"
}
