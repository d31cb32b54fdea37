/*
 * Sends attribute changes for six kinds of object, each in the same two steps: the name is
 * checked, then internal::UpdateObject gets the server, the object's path and the attributes. A
 * refused name ends the call with its error before a path is built. Otherwise the result of
 * UpdateObject goes back to the caller unchanged.
 */
#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

common::MaybeError Server::UpdateHost(const std::string& hostname,
                                      const json::Value::Object& attrs) {
  if (auto refused = CheckName("host name", hostname)) return refused;
  return internal::UpdateObject(*this, ObjectPath("hosts", hostname), attrs);
}

common::MaybeError Server::UpdateHostgroup(const std::string& name,
                                           const json::Value::Object& attrs) {
  if (auto refused = CheckName("host group name", name)) return refused;
  return internal::UpdateObject(*this, ObjectPath("hostgroups", name), attrs);
}

common::MaybeError Server::UpdateService(const std::string& serviceName,
                                         const std::string& hostname,
                                         const json::Value::Object& attrs) {
  if (auto refused = CheckName("host name", hostname)) return refused;
  if (auto refused = CheckName("service name", serviceName)) return refused;
  // The path takes the host first, the reverse of this method's parameters; both are plain
  // strings, so a swap would still compile.
  return internal::UpdateObject(*this, ServicePath(hostname, serviceName), attrs);
}

common::MaybeError Server::UpdateCheckcommand(const std::string& name,
                                              const json::Value::Object& attrs) {
  if (auto refused = CheckName("check command name", name)) return refused;
  return internal::UpdateObject(*this, ObjectPath("checkcommands", name), attrs);
}

common::MaybeError Server::UpdateNotification(const std::string& name,
                                              const json::Value::Object& attrs) {
  // CheckNameParts instead of CheckName, since a notification's name may be several parts joined
  // with `!`, such as `web01!ping!mail`.
  if (auto refused = CheckNameParts("notification name", name)) return refused;
  return internal::UpdateObject(*this, ObjectPath("notifications", name), attrs);
}

common::MaybeError Server::UpdateUser(const std::string& name, const json::Value::Object& attrs) {
  if (auto refused = CheckName("user name", name)) return refused;
  return internal::UpdateObject(*this, ObjectPath("users", name), attrs);
}

}  // namespace apiclient
