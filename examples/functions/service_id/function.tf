# The ID of service "http" of host "web01": the ID of a korvia2_service, and
# what an import block takes.
output "service_id" {
  value = provider::korvia2::service_id("web01", "http")
}
