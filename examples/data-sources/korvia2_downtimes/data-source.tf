data "korvia2_downtimes" "web01" {
  filter = "downtime.host_name==\"web01\""
}

output "web01_downtimes" {
  value = data.korvia2_downtimes.web01.names
}
