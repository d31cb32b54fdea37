# Two masters reached by address, each with its own node name in its
# certificate; a login (api_user and api_password, or a client certificate)
# goes beside them.
provider "korvia2" {
  api_url           = "https://192.0.2.11:5665/v1"
  api_failover_urls = ["https://192.0.2.12:5665/v1"]
  tls_server_names = {
    "https://192.0.2.11:5665/v1" = "m1.example.com"
    "https://192.0.2.12:5665/v1" = "m2.example.com"
  }
  ca_certificate = file("${path.module}/ca.crt")
}
