resource "korvia2_checkcommand" "http" {
  name      = "check-http"
  command   = "/usr/lib/korvia2/plugins/check_http -H $address$"
  templates = ["plugin-check-command"]
  arguments = {
    "-w" = "5"
    "-c" = "10"
  }
}
