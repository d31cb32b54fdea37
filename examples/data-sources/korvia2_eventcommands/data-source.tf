data "korvia2_eventcommands" "all" {}

output "eventcommands" {
  value = data.korvia2_eventcommands.all.names
}
