data "korvia2_apiusers" "all" {}

output "apiusers" {
  value = data.korvia2_apiusers.all.names
}
