# The names of every host on the server, written once into the configuration
# that adopts them:
#   terraform apply
#   terraform output -raw adopted_hosts > ../adopt-all-hosts/adopted_hosts.auto.tfvars.json
data "korvia2_hosts" "all" {}

output "adopted_hosts" {
  description = "A variables file that sets adopted_hosts to the names listed now."
  value       = jsonencode({ adopted_hosts = sort(data.korvia2_hosts.all.names) })

  # An empty listing must not become an empty set, which would destroy every
  # host adopted before.
  precondition {
    condition     = length(data.korvia2_hosts.all.names) > 0
    error_message = "The server lists no host: nothing to adopt."
  }
}
