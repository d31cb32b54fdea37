# Every endpoint of the cluster.
data "korvia2_endpoints" "all" {}

output "endpoints" {
  value = data.korvia2_endpoints.all.names
}
