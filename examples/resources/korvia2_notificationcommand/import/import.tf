import {
  to = korvia2_notificationcommand.mail
  id = "mail-host-notification"
}
