resource "korvia2_timeperiod" "office" {
  name         = "office-hours"
  display_name = "Office hours"
  ranges = {
    monday    = "09:00-17:00"
    tuesday   = "09:00-17:00"
    wednesday = "09:00-17:00"
    thursday  = "09:00-17:00"
    friday    = "09:00-12:00"
  }
}
