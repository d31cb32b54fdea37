/*
 * Gets, creates and deletes host groups. The name is checked before any request is made, and the
 * exchange is left to the shared helpers, which get an object path built from that name.
 */
#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

common::Result<RecordList<HostgroupStruct>> Server::GetHostgroup(const std::string& name) {
  if (auto refused = CheckName("host group name", name)) return *refused;
  auto groups = internal::GetRecords<HostgroupStruct>(*this, ObjectPath("hostgroups", name));
  // A failed get skips this test and is returned with its own error; an empty list passes as well.
  if (groups && groups->size() > 1) {
    return common::Error("found more than one matching hostgroup");
  }
  return groups;
}

common::Result<RecordList<HostgroupStruct>> Server::CreateHostgroup(
    const std::string& name, const std::string& displayName) {
  if (auto refused = CheckName("host group name", name)) return *refused;
  HostgroupStruct group;
  group.Name = name;
  group.Type = "Hostgroup";
  group.Attrs.DisplayName = displayName;
  // Reading back through GetHostgroup applies its limit of one record to a create too.
  return internal::CreateRecord(*this, ObjectPath("hostgroups", name), group,
                                [&] { return GetHostgroup(name); });
}

// No cascade: deleting a group leaves its members alone.
common::MaybeError Server::DeleteHostgroup(const std::string& name) {
  if (auto refused = CheckName("host group name", name)) return refused;
  return internal::DeleteObject(*this, ObjectPath("hostgroups", name));
}

}  // namespace apiclient
