resource "korvia2_checkcommand" "http" {
  name      = "check-http"
  command   = "/usr/lib/korvia2/plugins/check_http -H $address$"
  templates = ["plugin-check-command"]
  arguments = {
    "-w" = "5"
    "-c" = "10"
  }
  # Arguments in the server's object form.
  typed_arguments = {
    "--sni" = { set_if = "$http_sni$", order = 1 }
  }
}
