#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

common::MaybeError Server::UpdateHost(const std::string& hostname,
                                      const json::Value::Object& attrs) {
  return internal::UpdateObject(*this, ObjectPath("hosts", hostname), attrs);
}

common::MaybeError Server::UpdateHostgroup(const std::string& name,
                                           const json::Value::Object& attrs) {
  return internal::UpdateObject(*this, ObjectPath("hostgroups", name), attrs);
}

common::MaybeError Server::UpdateService(const std::string& serviceName,
                                         const std::string& hostname,
                                         const json::Value::Object& attrs) {
  return internal::UpdateObject(*this, ServicePath(hostname, serviceName), attrs);
}

common::MaybeError Server::UpdateCheckcommand(const std::string& name,
                                              const json::Value::Object& attrs) {
  return internal::UpdateObject(*this, ObjectPath("checkcommands", name), attrs);
}

common::MaybeError Server::UpdateNotification(const std::string& name,
                                              const json::Value::Object& attrs) {
  return internal::UpdateObject(*this, ObjectPath("notifications", name), attrs);
}

common::MaybeError Server::UpdateUser(const std::string& name, const json::Value::Object& attrs) {
  return internal::UpdateObject(*this, ObjectPath("users", name), attrs);
}

}  // namespace apiclient
