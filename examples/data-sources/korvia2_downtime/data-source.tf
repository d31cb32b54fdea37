data "korvia2_downtime" "deploy" {
  name = "web01!6e3a59c1-55f9-41ea-8779-a642b37d77e7"
}

output "deploy_ends" {
  value = data.korvia2_downtime.deploy.end_time
}
