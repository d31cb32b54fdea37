/*
 * Builds the host group resource type and its callbacks, with the group's name serving as request
 * key and ID. The display name is the one attribute that can change in place. Read gives it
 * special care, because the server's answer for an empty display name differs from what was
 * configured.
 */
#include "korvia2/resource_common.h"
#include "korvia2/resources.h"

namespace korvia2 {

using tfplugin::AttrKind;

tfplugin::Resource resourceKorvia2Hostgroup() {
  tfplugin::Resource r;
  r.schema.attributes = {
      NamingObject(Required("name", AttrKind::String, "name")),
      InPlace(Required("display_name", AttrKind::String, "Display name of Host Group")),
  };
  r.Create = WithServer(resourceKorvia2HostgroupCreate);
  r.Read = WithServer(resourceKorvia2HostgroupRead);
  r.Update = WithServer(resourceKorvia2HostgroupUpdate);
  r.Delete = WithServer(resourceKorvia2HostgroupDelete);
  r.PlanCheck = HostgroupPlanCheck;
  return r;
}

common::MaybeError resourceKorvia2HostgroupCreate(tfplugin::ResourceData& d,
                                                  apiclient::Server& server) {
  std::string name = d.GetString("name");
  std::string displayName = d.GetString("display_name");

  auto groups = server.CreateHostgroup(name, displayName);
  if (!groups)
    return CreateFailed(d, server, "korvia2_hostgroup", "hostgroups", name, groups.error());
  // Success requires the group to be present in the reply; the callback sets the ID only then, and
  // otherwise the create ends in CreatedButNotFound.
  if (ForEachNamed(*groups, name, [&](const auto&) { d.SetId(name); })) return std::nullopt;
  return CreatedButNotFound(d, name, *groups, "Failed to Create Hostgroup %s : %s", "host group",
                            name);
}

common::MaybeError resourceKorvia2HostgroupRead(tfplugin::ResourceData& d,
                                                apiclient::Server& server) {
  std::string name = d.GetString("name");
  // The server shows a group stored without a display name under its name:
  // an empty one stays empty rather than differing from the configuration.
  const tfplugin::Value& stored = d.value().attr("display_name");
  // Worked out before the callback below overwrites display_name. The kind is tested first so that
  // str() is read only from an actual string; a null does not count as a stored empty name.
  bool storedEmpty = stored.kind() == tfplugin::Value::Kind::String && stored.str().empty();

  auto groups = server.GetHostgroup(name);
  if (!groups) return groups.error();
  bool found = ForEachNamed(*groups, name, [&](const apiclient::HostgroupStruct& group) {
    d.SetId(name);
    // For a group named web, a stored empty display name and a server answer of "web" keep the
    // empty text. If "Web servers" was stored and the server answers "web", then "web" is written
    // and the next plan shows the difference. The same happens with a stored empty name and an
    // answer other than the group's name.
    bool substitute = storedEmpty && group.Attrs.DisplayName == name;
    d.Set("display_name", substitute ? std::string() : group.Attrs.DisplayName);
  });
  if (found) return std::nullopt;
  return NoRecordError("Failed to Read Hostgroup %s : %s",
                       MissingOnRead("host group", name, groups->Code, groups->Status), name);
}

common::MaybeError resourceKorvia2HostgroupDelete(tfplugin::ResourceData& d,
                                                  apiclient::Server& server) {
  std::string name = d.GetString("name");
  if (common::MaybeError err = server.DeleteHostgroup(name)) {
    return WithDetail(common::Format("Failed to Delete Hostgroup %s : %s", name, *err), *err);
  }
  return std::nullopt;
}

common::MaybeError resourceKorvia2HostgroupUpdate(tfplugin::ResourceData& d,
                                                  apiclient::Server& server) {
  std::string name = d.GetString("name");
  apiclient::json::Value::Object attrs;
  // A display name changed to empty is still a change and is sent as an empty string, which read
  // then recognises by the rule above.
  if (d.HasChange("display_name")) attrs["display_name"] = d.GetString("display_name");
  return SendUpdate(
      d, server, attrs, [&] { return server.UpdateHostgroup(name, attrs); },
      resourceKorvia2HostgroupRead, "Hostgroup " + name);
}

}  // namespace korvia2
