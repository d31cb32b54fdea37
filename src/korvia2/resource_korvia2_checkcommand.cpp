#include "korvia2/delete_refusal.h"
#include "korvia2/resource_common.h"
#include "korvia2/resources.h"

namespace korvia2 {

using tfplugin::AttrKind;

tfplugin::Resource resourceKorvia2Checkcommand() {
  tfplugin::Resource r;
  r.schema.attributes = {
      NamingObject(Required("name", AttrKind::String, "Name")),
      InPlace(Required("command", AttrKind::String)),
      // Stored by Terraform only; never sent to the server.
      InPlace(Required("templates", AttrKind::ListOfString)),
      InPlace(Optional("arguments", AttrKind::MapOfString)),
  };
  r.Create = WithServer(resourceKorvia2CheckcommandCreate);
  r.Read = WithServer(resourceKorvia2CheckcommandRead);
  r.Update = WithServer(resourceKorvia2CheckcommandUpdate);
  r.Delete = WithServer(resourceKorvia2CheckcommandDelete);
  r.PlanCheck = CheckcommandPlanCheck;
  return r;
}

common::MaybeError resourceKorvia2CheckcommandCreate(tfplugin::ResourceData& d,
                                                     apiclient::Server& server) {
  std::string name = d.GetString("name");
  std::string command = d.GetString("command");
  std::map<std::string, std::string> arguments = d.GetMap("arguments");

  auto commands = server.CreateCheckcommand(name, command, arguments);
  if (!commands)
    return CreateFailed(d, server, "korvia2_checkcommand", "checkcommands", name, commands.error());
  if (ForEachNamed(*commands, name, [&](const auto&) { d.SetId(name); })) return std::nullopt;
  return CreatedButNotFound(d, name, *commands, "Failed to create Checkcommand %s : %s",
                            "check command", name);
}

common::MaybeError resourceKorvia2CheckcommandRead(tfplugin::ResourceData& d,
                                                   apiclient::Server& server) {
  std::string name = d.GetString("name");

  auto commands = server.GetCheckcommand(name);
  if (!commands) return commands.error();
  bool found = ForEachNamed(*commands, name, [&](const apiclient::CheckcommandStruct& command) {
    d.SetId(name);
    // A record without a command line reads as an empty one.
    const apiclient::StringList& lines = command.Attrs.Command;
    d.Set("command", lines && !lines->empty() ? lines->front() : std::string());
    SetStringMap(d, "arguments", command.Attrs.Arguments);
  });
  if (found) return std::nullopt;
  return NoRecordError("Failed to Read Checkcommand %s : %s",
                       MissingOnRead("check command", name, commands->Code, commands->Status),
                       name);
}

common::MaybeError resourceKorvia2CheckcommandDelete(tfplugin::ResourceData& d,
                                                     apiclient::Server& server) {
  std::string name = d.GetString("name");
  if (common::MaybeError err = server.DeleteCheckcommand(name)) {
    return DeleteFailed(server, kCheckcommandUse, name,
                        common::Format("Failed to Delete Checkcommand %s : %s", name, *err), *err);
  }
  return std::nullopt;
}

// A change of templates alone sends nothing: they never reach the server.
common::MaybeError resourceKorvia2CheckcommandUpdate(tfplugin::ResourceData& d,
                                                     apiclient::Server& server) {
  std::string name = d.GetString("name");
  apiclient::json::Value::Object attrs;
  if (d.HasChange("command")) {
    attrs["command"] = apiclient::json::Value::Array{d.GetString("command")};
  }
  if (d.HasChange("arguments")) attrs["arguments"] = apiclient::json::Value(d.GetMap("arguments"));
  return SendUpdate(
      d, server, attrs, [&] { return server.UpdateCheckcommand(name, attrs); },
      resourceKorvia2CheckcommandRead, "Checkcommand " + name);
}

}  // namespace korvia2
