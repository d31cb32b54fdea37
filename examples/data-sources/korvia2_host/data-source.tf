data "korvia2_host" "web01" {
  hostname = "web01"
}

output "web01_address" {
  value = data.korvia2_host.web01.address
}
