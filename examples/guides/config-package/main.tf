# The templates and apply rules of a configuration, in one package; its hosts
# as resources that import the template. The services come from the rule.
resource "korvia2_config_package" "web" {
  name = "web"
  files = {
    "conf.d/templates.conf" = <<-EOT
      template Host "web-server" {
        check_interval     = 1m
        retry_interval     = 15s
        max_check_attempts = 5
      }
    EOT
    "conf.d/services.conf"  = <<-EOT
      apply Service "http" {
        check_command = "http"
        assign where host.vars.role == "web"
      }
    EOT
  }
}

resource "korvia2_host" "web" {
  count         = 10
  hostname      = format("web%02d", count.index + 1)
  address       = "192.0.2.${count.index + 10}"
  check_command = "hostalive"
  templates     = ["web-server"]
  vars          = { role = "web" }

  # Created after the package has loaded the template, deleted before it.
  depends_on = [korvia2_config_package.web]
}
