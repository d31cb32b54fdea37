/*
 * Builds the host resource type and the callbacks that carry its attributes to and from the
 * server. The hostname is both the key for every request and the resource's ID. The attributes
 * vars and kTypedVars share one vars object on the server: MergedObject joins them on the way out
 * and SplitObject divides them again on read. Update sends only what changed and passes the read
 * callback to SendUpdate.
 */
#include "korvia2/nested_values.h"
#include "korvia2/reference_check.h"
#include "korvia2/resource_common.h"
#include "korvia2/resources.h"

namespace korvia2 {

using tfplugin::AttrKind;

// An attribute wrapped in InPlace needs a matching branch in resourceKorvia2HostUpdate, and one
// without the wrapper has none: groups and templates are sent by create alone.
tfplugin::Resource resourceKorvia2Host() {
  tfplugin::Resource r;
  r.schema.attributes = {
      NamingObject(Required("hostname", AttrKind::String, "Hostname")),
      InPlace(Required("address", AttrKind::String)),
      InPlace(Required("check_command", AttrKind::String)),
      Optional("groups", AttrKind::ListOfString),
      InPlace(Optional("vars", AttrKind::MapOfString)),
      InPlace(Optional(kTypedVars, AttrKind::Dynamic)),
      Optional("templates", AttrKind::ListOfString),
  };
  r.Create = CheckedCreate("korvia2_host", WithServer(resourceKorvia2HostCreate));
  r.ConfigCheck = NestedCheck("vars", kTypedVars);
  r.Read = WithServer(resourceKorvia2HostRead);
  r.Update = WithServer(resourceKorvia2HostUpdate);
  r.Delete = WithServer(resourceKorvia2HostDelete);
  r.PlanCheck = HostPlanCheck;
  r.PlanCheckUpdate = UpdateReferenceCheck("korvia2_host");
  return r;
}

common::MaybeError resourceKorvia2HostCreate(tfplugin::ResourceData& d, apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");
  std::string address = d.GetString("address");
  std::string checkCommand = d.GetString("check_command");
  std::vector<std::string> groups = d.GetList("groups");
  apiclient::json::Value vars = MergedObject(d, "vars", kTypedVars);
  std::vector<std::string> templates = d.GetList("templates");

  auto hosts = server.CreateHost(hostname, address, checkCommand, vars, templates, groups);
  if (!hosts) return CreateFailed(d, server, "korvia2_host", "hosts", hostname, hosts.error());
  // The ID is set inside the callback, so it is set here only if the reply really holds a host of
  // this name. A reply without one goes on to CreatedButNotFound.
  if (ForEachNamed(*hosts, hostname, [&](const auto&) { d.SetId(hostname); })) return std::nullopt;
  return CreatedButNotFound(d, hostname, *hosts, "Failed to Create Host %s : %s", "host", hostname);
}

common::MaybeError resourceKorvia2HostRead(tfplugin::ResourceData& d, apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");

  auto hosts = server.GetHost(hostname);
  if (!hosts) return hosts.error();
  // The groups and templates are not written here, so the state keeps the values it already had
  // for them.
  bool found = ForEachNamed(*hosts, hostname, [&](const apiclient::HostStruct& host) {
    d.SetId(hostname);
    d.Set("hostname", host.Name);
    d.Set("address", host.Attrs.Address);
    d.Set("check_command", host.Attrs.CheckCommand);
    SplitObject(d, "vars", kTypedVars, host.Attrs.Vars);
  });
  if (found) return std::nullopt;
  return NoRecordError("Failed to Read Host %s : %s",
                       MissingOnRead("host", hostname, hosts->Code, hosts->Status), hostname);
}

common::MaybeError resourceKorvia2HostDelete(tfplugin::ResourceData& d, apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");
  if (common::MaybeError err = server.DeleteHost(hostname)) {
    return WithDetail(common::Format("Failed to Delete Host %s : %s", hostname, *err), *err);
  }
  return std::nullopt;
}

common::MaybeError resourceKorvia2HostUpdate(tfplugin::ResourceData& d, apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");
  apiclient::json::Value::Object attrs;
  if (d.HasChange("address")) attrs["address"] = d.GetString("address");
  if (d.HasChange("check_command")) attrs["check_command"] = d.GetString("check_command");
  // A change to either attribute sends the merged object, since both halves live under the one
  // vars key and sending one alone would leave the other out.
  if (d.HasChange("vars") || d.HasChange(kTypedVars)) {
    attrs["vars"] = MergedObject(d, "vars", kTypedVars);
  }
  // The lambda captures hostname and attrs by reference, so it must run before this function
  // returns.
  return SendUpdate(
      d, server, attrs, [&] { return server.UpdateHost(hostname, attrs); }, resourceKorvia2HostRead,
      "Host " + hostname);
}

}  // namespace korvia2
