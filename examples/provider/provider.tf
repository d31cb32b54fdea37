terraform {
  required_providers {
    korvia2 = {
      source  = "terraform.local/korvia2/korvia2"
      version = "0.1.0"
    }
  }
}

variable "korvia2_api_url" {
  description = "Base URL of the Korvia2 REST API: https, host, port and a path ending in /v1."
  type        = string
}

variable "korvia2_api_user" {
  description = "The API user Terraform signs in as."
  type        = string
}

variable "korvia2_api_password" {
  description = "The API user's password. Set TF_VAR_korvia2_api_password; never commit it."
  type        = string
  sensitive   = true
}

variable "korvia2_insecure_skip_tls_verify" {
  description = "Skip the check of the server's certificate (a test server with a self-signed one only)."
  type        = bool
  default     = false
}

provider "korvia2" {
  api_url                  = var.korvia2_api_url
  api_user                 = var.korvia2_api_user
  api_password             = var.korvia2_api_password
  insecure_skip_tls_verify = var.korvia2_insecure_skip_tls_verify
}
