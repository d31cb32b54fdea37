# The names of all hosts whose name starts with "web".
data "korvia2_hosts" "web" {
  filter = "match(\"web*\", host.name)"
}

output "web_hosts" {
  value = data.korvia2_hosts.web.names
}
