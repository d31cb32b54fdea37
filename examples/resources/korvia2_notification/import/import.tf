import {
  to = korvia2_notification.ping
  id = "web01!ping!web01-ping"
}
