# The endpoint of the node that serves the API: its name is the node's.
data "korvia2_endpoint" "master" {
  name = "master1"
}

output "master_address" {
  value = "${data.korvia2_endpoint.master.host}:${data.korvia2_endpoint.master.port}"
}
