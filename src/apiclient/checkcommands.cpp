#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

common::Result<RecordList<CheckcommandStruct>> Server::GetCheckcommand(const std::string& name) {
  if (auto refused = CheckName("check command name", name)) return *refused;
  return internal::GetRecords<CheckcommandStruct>(*this, ObjectPath("checkcommands", name));
}

// The command line as the server's list: a line given unsplit is its one element.
common::Result<RecordList<CheckcommandStruct>> Server::CreateCheckcommand(
    const std::string& name, const std::vector<std::string>& command,
    const json::Value& arguments) {
  if (auto refused = CheckName("check command name", name)) return *refused;
  CheckcommandStruct checkcommand;
  checkcommand.Name = name;
  checkcommand.Type = "CheckCommand";
  checkcommand.Attrs.Command = command;
  checkcommand.Attrs.Arguments = arguments;
  return internal::CreateRecord(*this, ObjectPath("checkcommands", name), checkcommand,
                                [&] { return GetCheckcommand(name); });
}

// No cascade: the server refuses while hosts or services use the command,
// instead of deleting them with it.
common::MaybeError Server::DeleteCheckcommand(const std::string& name) {
  if (auto refused = CheckName("check command name", name)) return refused;
  return internal::DeleteObject(*this, ObjectPath("checkcommands", name));
}

}  // namespace apiclient
