import {
  to = korvia2_timeperiod.office
  id = "office-hours"
}
