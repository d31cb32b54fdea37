terraform {
  required_providers {
    korvia2 = {
      source  = "terraform.local/korvia2/korvia2"
      version = "0.1.0"
    }
  }
}

variable "korvia2_api_url" {
  description = "Base URL of the Korvia2 REST API, for example https://master1.example.com:5665/v1."
  type        = string
}

variable "korvia2_tls_server_name" {
  description = "The name in the master's certificate, when api_url reaches the master by another name or by its address."
  type        = string
  default     = null
}

variable "korvia2_client_key_file" {
  description = "Path of the client certificate's private key, kept out of version control."
  type        = string
}

# ca.crt is a copy of /var/lib/korvia2/certs/ca.crt from a master. The
# cluster's CA signed terraform.crt for the CN "terraform", which an API user
# has as its client_cn: that user logs in, without a password.
provider "korvia2" {
  api_url = var.korvia2_api_url
  # An empty user leaves the login to the certificate.
  api_user           = ""
  api_password       = ""
  tls_server_name    = var.korvia2_tls_server_name
  ca_certificate     = file("${path.module}/ca.crt")
  client_certificate = file("${path.module}/terraform.crt")
  client_key         = file(var.korvia2_client_key_file)
}
