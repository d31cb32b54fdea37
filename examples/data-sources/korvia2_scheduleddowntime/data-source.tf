# The scheduled downtime db01!backup of host db01.
data "korvia2_scheduleddowntime" "backup" {
  host_name = "db01"
  name      = "backup"
}

output "backup_ranges" {
  value = data.korvia2_scheduleddowntime.backup.ranges
}
