# The scheduled downtimes of host db01 and of its services.
data "korvia2_scheduleddowntimes" "db01" {
  filter = "scheduleddowntime.host_name == \"db01\""
}

output "db01_scheduled_downtimes" {
  value = data.korvia2_scheduleddowntimes.db01.names
}
