# One import block per host on the server, for a file of their own:
#   terraform apply
#   terraform output -raw import_blocks > imports.tf
#   terraform plan -generate-config-out=hosts.tf
data "korvia2_hosts" "all" {}

output "import_blocks" {
  value = join("", [
    for name in data.korvia2_hosts.all.names : <<-EOT
    import {
      to = korvia2_host.${can(regex("^[A-Za-z_]", name)) ? "" : "host_"}${replace(name, "/[^0-9A-Za-z_-]/", "_")}
      id = ${jsonencode(name)}
    }
    EOT
  ])
}
