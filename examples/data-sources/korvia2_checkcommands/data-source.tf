data "korvia2_checkcommands" "all" {}

output "checkcommands" {
  value = data.korvia2_checkcommands.all.names
}
