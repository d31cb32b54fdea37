/*
 * Reads, creates and deletes users, checking each name before an object path is built from it: a
 * refused name ends the call with CheckName's error, and the record helper is never reached.
 */
#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

common::Result<RecordList<UserStruct>> Server::GetUser(const std::string& name) {
  if (auto refused = CheckName("user name", name)) return *refused;
  return internal::GetRecords<UserStruct>(*this, ObjectPath("users", name));
}

common::Result<RecordList<UserStruct>> Server::CreateUser(const std::string& name,
                                                          const std::string& email) {
  if (auto refused = CheckName("user name", name)) return *refused;
  UserStruct user;
  user.Name = name;
  user.Type = "User";
  user.Attrs.Email = email;
  // The lambda captures name by reference, so it may run only while this call, and the caller's
  // string, last.
  return internal::CreateRecord(*this, ObjectPath("users", name), user,
                                [&] { return GetUser(name); });
}

// No cascade: the server refuses while notifications list the user, instead
// of deleting them with it.
common::MaybeError Server::DeleteUser(const std::string& name) {
  if (auto refused = CheckName("user name", name)) return refused;
  return internal::DeleteObject(*this, ObjectPath("users", name));
}

}  // namespace apiclient
