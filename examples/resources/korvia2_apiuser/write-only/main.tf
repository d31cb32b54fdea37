variable "deploy_password" {
  type      = string
  sensitive = true
  ephemeral = true
}

# The password is sent to the server but kept out of the plan and the state;
# raise password_wo_version to send a new one.
resource "korvia2_apiuser" "deploy" {
  name                = "deploy"
  password_wo         = var.deploy_password
  password_wo_version = "1"
  permissions         = ["objects/query/Host", "actions/schedule-downtime"]
}
