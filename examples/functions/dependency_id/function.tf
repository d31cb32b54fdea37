# The IDs of dependency "db-up" of host "app1" and of its service "http".
output "of_host" {
  value = provider::korvia2::dependency_id("app1", "", "db-up")
}

output "of_service" {
  value = provider::korvia2::dependency_id("app1", "http", "db-up")
}
