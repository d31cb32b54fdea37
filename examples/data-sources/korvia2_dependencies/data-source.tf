# The dependencies on the router, named child!name or child!service!name.
data "korvia2_dependencies" "router" {
  filter = "dependency.parent_host_name == \"router\""
}

output "router_dependencies" {
  value = data.korvia2_dependencies.router.names
}
