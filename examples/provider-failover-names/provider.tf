# Two masters reached by address, each with its own node name in its
# certificate, and a login by client certificate (the key's path in a
# variable, as in the TLS example).
provider "korvia2" {
  api_url           = "https://192.0.2.11:5665/v1"
  api_failover_urls = ["https://192.0.2.12:5665/v1"]
  # An empty user leaves the login to the certificate.
  api_user     = ""
  api_password = ""
  tls_server_names = {
    "https://192.0.2.11:5665/v1" = "m1.example.com"
    "https://192.0.2.12:5665/v1" = "m2.example.com"
  }
  ca_certificate     = file("${path.module}/ca.crt")
  client_certificate = file("${path.module}/terraform.crt")
  client_key         = file(var.korvia2_client_key_file)
}
