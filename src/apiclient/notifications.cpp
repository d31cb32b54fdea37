/*
 * Reads, creates and deletes notification records. Each operation checks the name first, so a
 * refused one sends no request, then leaves the exchange to the shared record steps. Creation ends
 * in GetNotification, so its caller receives the records read back from the server rather than the
 * one sent.
 */
#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

common::Result<RecordList<NotificationStruct>> Server::GetNotification(const std::string& name) {
  if (auto refused = CheckNameParts("notification name", name)) return *refused;
  return internal::GetRecords<NotificationStruct>(*this, ObjectPath("notifications", name));
}

// The record has no host member and the path only the name, so the host name is unused.
common::Result<RecordList<NotificationStruct>> Server::CreateNotification(
    const std::string& name, const std::string& /*hostname*/, const std::string& command,
    const std::string& servicename, int64_t interval, const StringList& users,
    const json::Value& variables, const StringList& templates) {
  if (auto refused = CheckNameParts("notification name", name)) return *refused;
  NotificationStruct notification;
  notification.Name = name;
  notification.Type = "Notification";
  notification.Attrs.Command = command;
  notification.Attrs.Users = users;
  notification.Attrs.Servicename = servicename;
  notification.Attrs.Interval = interval;
  notification.Attrs.Vars = variables;
  notification.Attrs.Templates = templates;
  // The lambda borrows name by reference, which holds because CreateRecord calls it before
  // returning.
  return internal::CreateRecord(*this, ObjectPath("notifications", name), notification,
                                [&] { return GetNotification(name); });
}

common::MaybeError Server::DeleteNotification(const std::string& name) {
  if (auto refused = CheckNameParts("notification name", name)) return refused;
  // The query follows the finished path. It is added on every call, while the generic
  // Server::DeleteObject leaves that to its caller.
  return internal::DeleteObject(*this,
                                ObjectPath("notifications", name) + std::string(kCascadeQuery));
}

}  // namespace apiclient
