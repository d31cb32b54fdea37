# One import block per host on the server, for a file of their own:
#   terraform apply
#   terraform output -raw import_blocks > imports.tf
#   terraform plan -generate-config-out=hosts.tf
data "korvia2_hosts" "all" {}

locals {
  # A resource name per host: the host's own name where it is a Terraform
  # name, else the name with "_" for each other character (and "host_"
  # before a leading digit or hyphen) followed by a short hash of the exact
  # name, so that "web 01" and "web/01" stay apart and keep their names when
  # hosts come and go. A name ending like such a hash is hashed too.
  resource_names = {
    for name in data.korvia2_hosts.all.names : name => (
      can(regex("^[A-Za-z_][0-9A-Za-z_-]*$", name)) && !can(regex("_[0-9a-f]{8}$", name))
      ? name
      : format("%s%s_%s", can(regex("^[A-Za-z_]", name)) ? "" : "host_",
      replace(name, "/[^0-9A-Za-z_-]/", "_"), substr(sha256(name), 0, 8))
    )
  }
}

output "import_blocks" {
  value = join("", [
    for name, resource in local.resource_names : <<-EOT
    import {
      to = korvia2_host.${resource}
      id = ${jsonencode(name)}
    }
    EOT
  ])
}
