# Logs in with its client certificate.
resource "korvia2_apiuser" "dashboard" {
  name        = "dashboard"
  client_cn   = "dashboard.example.com"
  permissions = ["objects/query/Host", "objects/query/Service"]
}
