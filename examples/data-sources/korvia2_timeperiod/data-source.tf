data "korvia2_timeperiod" "office" {
  name = "office-hours"
}

output "office_ranges" {
  value = data.korvia2_timeperiod.office.ranges
}
