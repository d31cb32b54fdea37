/*
 * Builds the service resource type and its callbacks. A service is identified by host and service
 * name together: CompositeName joins them into the ID and into the name by which create and read
 * pick the record out of a reply, while the requests themselves take the two parts separately. The
 * vars and kTypedVars attributes travel as one merged object and are split again on read. Update
 * sends only changed attributes.
 */
#include "korvia2/nested_values.h"
#include "korvia2/reference_check.h"
#include "korvia2/resource_common.h"
#include "korvia2/resources.h"

namespace korvia2 {

using tfplugin::AttrKind;

namespace {

// The server's name of a service: host name, "!", service name.
std::string CompositeName(const std::string& hostname, const std::string& name) {
  // Host web1 and service http give web1!http. The order is host first, the reverse of the service
  // calls on the server object, which take the service name first.
  return hostname + "!" + name;
}

}  // namespace

// Both name and hostname go through NamingObject since the two together name the service.
// Attributes wrapped in InPlace are the ones resourceKorvia2ServiceUpdate sends; templates is not
// among them and is sent by create alone.
tfplugin::Resource resourceKorvia2Service() {
  tfplugin::Resource r;
  r.schema.attributes = {
      NamingObject(Required("name", AttrKind::String, "ServiceName")),
      NamingObject(Required("hostname", AttrKind::String, "Hostname")),
      InPlace(Required("check_command", AttrKind::String, "CheckCommand")),
      InPlace(Optional("vars", AttrKind::MapOfString)),
      InPlace(Optional(kTypedVars, AttrKind::Dynamic)),
      Optional("templates", AttrKind::ListOfString, "Templates"),
  };
  r.Create = CheckedCreate("korvia2_service", WithServer(resourceKorvia2ServiceCreate));
  r.ConfigCheck = NestedCheck("vars", kTypedVars);
  r.Read = WithServer(resourceKorvia2ServiceRead);
  r.Update = WithServer(resourceKorvia2ServiceUpdate);
  r.Delete = WithServer(resourceKorvia2ServiceDelete);
  r.PlanCheck = ServicePlanCheck;
  r.PlanCheckUpdate = UpdateReferenceCheck("korvia2_service");
  return r;
}

common::MaybeError resourceKorvia2ServiceCreate(tfplugin::ResourceData& d,
                                                apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");
  std::string name = d.GetString("name");
  std::string checkCommand = d.GetString("check_command");
  std::vector<std::string> templates = d.GetList("templates");
  apiclient::json::Value vars = MergedObject(d, "vars", kTypedVars);

  // Built ahead of the request because the failure path needs it as much as the search through the
  // reply.
  std::string composite = CompositeName(hostname, name);
  // The service name comes before the host name here. Both are strings, so swapping them would
  // compile and address the wrong object.
  auto services = server.CreateService(name, hostname, checkCommand, vars, templates);
  if (!services)
    return CreateFailed(d, server, "korvia2_service", "services", composite, services.error());
  // The match is on the composite name, since the short name alone can occur on many hosts. The ID
  // is set only when the record is there.
  if (ForEachNamed(*services, composite, [&](const auto&) { d.SetId(composite); })) {
    return std::nullopt;
  }
  return CreatedButNotFound(d, composite, *services, "Failed to Create Service %s!%s : %s",
                            "service", hostname, name);
}

common::MaybeError resourceKorvia2ServiceRead(tfplugin::ResourceData& d,
                                              apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");
  std::string name = d.GetString("name");

  auto services = server.GetService(name, hostname);
  if (!services) return services.error();
  std::string composite = CompositeName(hostname, name);
  // Only the check command and the vars come from the server's record. The hostname is written
  // back as it was used for the lookup, and name and templates are left as the state has them.
  bool found = ForEachNamed(*services, composite, [&](const apiclient::ServiceStruct& service) {
    d.SetId(composite);
    d.Set("hostname", hostname);
    d.Set("check_command", service.Attrs.CheckCommand);
    SplitObject(d, "vars", kTypedVars, service.Attrs.Vars);
  });
  if (found) return std::nullopt;
  return NoRecordError("Failed to Read Service %s!%s : %s",
                       MissingOnRead("service", composite, services->Code, services->Status),
                       hostname, name);
}

common::MaybeError resourceKorvia2ServiceDelete(tfplugin::ResourceData& d,
                                                apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");
  std::string name = d.GetString("name");
  // A set value means failure; the message shows host before service, although the call takes them
  // the other way round.
  if (common::MaybeError err = server.DeleteService(name, hostname)) {
    return WithDetail(common::Format("Failed to Delete Service %s!%s : %s", hostname, name, *err),
                      *err);
  }
  return std::nullopt;
}

common::MaybeError resourceKorvia2ServiceUpdate(tfplugin::ResourceData& d,
                                                apiclient::Server& server) {
  std::string hostname = d.GetString("hostname");
  std::string name = d.GetString("name");
  apiclient::json::Value::Object attrs;
  if (d.HasChange("check_command")) attrs["check_command"] = d.GetString("check_command");
  // Both attributes feed the one vars object, so a change in either sends the merged whole and
  // keeps the other's entries in it.
  if (d.HasChange("vars") || d.HasChange(kTypedVars)) {
    attrs["vars"] = MergedObject(d, "vars", kTypedVars);
  }
  // The lambda holds references to the locals, so it must run before this function returns.
  return SendUpdate(
      d, server, attrs, [&] { return server.UpdateService(name, hostname, attrs); },
      resourceKorvia2ServiceRead, "Service " + hostname + "!" + name);
}

}  // namespace korvia2
