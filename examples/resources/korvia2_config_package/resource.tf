# A host template and a service apply rule, deployed as one package.
resource "korvia2_config_package" "linux" {
  name = "linux"
  files = {
    "conf.d/templates.conf" = <<-EOT
      template Host "linux-server" {
        check_interval     = 1m
        max_check_attempts = 5
      }
    EOT
    "conf.d/services.conf"  = <<-EOT
      apply Service "ssh" {
        check_command = "ssh"
        assign where host.vars.role == "web"
      }
    EOT
  }
}
