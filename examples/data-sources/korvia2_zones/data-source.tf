data "korvia2_zones" "all" {}

output "zones" {
  value = data.korvia2_zones.all.names
}
