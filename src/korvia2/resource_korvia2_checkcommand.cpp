/*
 * Defines the check command resource by joining its schema to the callbacks that create, read,
 * update and delete it on the server. Plain and typed arguments are two attributes in Terraform
 * but one object on the server, so they are merged when sent and split again when read. The read
 * callback also serves the update, which passes it to SendUpdate to find out what the server holds
 * after a failure.
 */
#include "korvia2/delete_refusal.h"
#include "korvia2/nested_values.h"
#include "korvia2/resource_common.h"
#include "korvia2/resources.h"

namespace korvia2 {

using tfplugin::AttrKind;

tfplugin::Resource resourceKorvia2Checkcommand() {
  tfplugin::Resource r;
  // The name alone lacks InPlace, so a rename replaces the object whatever update_in_place says.
  r.schema.attributes = {
      NamingObject(Required("name", AttrKind::String, "Name")),
      InPlace(Required("command", AttrKind::String)),
      InPlace(Optional(kCommandLine, AttrKind::ListOfString)),
      // Stored by Terraform only; never sent to the server.
      InPlace(Required("templates", AttrKind::ListOfString)),
      InPlace(Optional("arguments", AttrKind::MapOfString)),
      InPlace(Optional(kTypedArguments, AttrKind::Dynamic)),
  };
  r.ConfigCheck = CheckcommandProblems;
  // The four callbacks take a Server, so each goes through WithServer, which returns an error
  // before calling them when there is no connection.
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
  auto commands = server.CreateCheckcommand(name, CommandToSend(d),
                                            MergedObject(d, "arguments", kTypedArguments));
  if (!commands)
    return CreateFailed(d, server, "korvia2_checkcommand", "checkcommands", name, commands.error());
  // Success needs a record in the reply with exactly this name. Otherwise CreatedButNotFound still
  // sets the ID, so Terraform keeps track of the object, and returns an error.
  if (ForEachNamed(*commands, name, [&](const auto&) { d.SetId(name); })) return std::nullopt;
  return CreatedButNotFound(d, name, *commands, "Failed to create Checkcommand %s : %s",
                            "check command", name);
}

common::MaybeError resourceKorvia2CheckcommandRead(tfplugin::ResourceData& d,
                                                   apiclient::Server& server) {
  std::string name = d.GetString("name");

  auto commands = server.GetCheckcommand(name);
  if (!commands) return commands.error();
  // The walk does not stop at a match, so with duplicate names the last record decides the values.
  // Templates are not set here, because the server never receives them.
  bool found = ForEachNamed(*commands, name, [&](const apiclient::CheckcommandStruct& command) {
    d.SetId(name);
    SetCommand(d, command.Attrs.Command);
    SplitObject(d, "arguments", kTypedArguments, command.Attrs.Arguments);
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
    // kCheckcommandUse is also what the plan-time warning in WarnCheckcommandUsers is built from.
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
  // Either attribute can supply the command, so a change of one rebuilds the whole value.
  if (d.HasChange("command") || d.HasChange(kCommandLine)) {
    attrs["command"] = CommandJSON(d);
  }
  if (d.HasChange("arguments") || d.HasChange(kTypedArguments)) {
    // The merged object is sent whole: if one typed argument changes, the unchanged plain ones go
    // along with it.
    attrs["arguments"] = MergedObject(d, "arguments", kTypedArguments);
  }
  // `attrs` holds zero, one or two entries here. The lambda borrows it and `name` by reference,
  // which works because SendUpdate calls it before returning.
  return SendUpdate(
      d, server, attrs, [&] { return server.UpdateCheckcommand(name, attrs); },
      resourceKorvia2CheckcommandRead, "Checkcommand " + name);
}

}  // namespace korvia2
