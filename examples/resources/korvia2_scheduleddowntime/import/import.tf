import {
  to = korvia2_scheduleddowntime.backup
  id = "db01!backup"
}
