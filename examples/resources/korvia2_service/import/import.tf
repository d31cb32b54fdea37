import {
  to = korvia2_service.http
  id = "web01!http"
}
