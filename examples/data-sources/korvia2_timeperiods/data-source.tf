data "korvia2_timeperiods" "all" {}

output "timeperiods" {
  value = data.korvia2_timeperiods.all.names
}
