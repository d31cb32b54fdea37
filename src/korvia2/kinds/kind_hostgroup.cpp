/*
 * Describes the host group type, whose groups can themselves belong to other host groups. Declare
 * lists the attributes, puts the custom variables in among them and sets the check and the record
 * layout; HostgroupKind keeps the one result. EmptyShownAsName is hooked into the reading of
 * `display_name` to keep an empty one from showing as a change.
 */
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/resources.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;

// The server shows a group stored without a display name under its name:
// an empty one stays empty rather than differing from the configuration.
std::string EmptyShownAsName(const tfplugin::Value& stored, const std::string& read,
                             const std::string& id) {
  // The kind is tested before the text is read, so a null or unknown value never counts as empty.
  // With the ID `linux`, a stored "" and a read `linux` give ""; a stored "" and a read `Linux
  // servers` give `Linux servers`, so a name set on the server still shows.
  bool storedEmpty = stored.kind() == tfplugin::Value::Kind::String && stored.str().empty();
  return storedEmpty && read == id ? std::string() : read;
}

Kind Declare() {
  Kind k;
  k.type = "korvia2_hostgroup";
  k.collection = "hostgroups";
  k.serverType = "HostGroup";
  k.word = "host group";
  k.title = "Hostgroup";
  k.noun = "group";
  k.filterExample = "`hostgroup.name == \"linux-servers\"` or `match(\"linux*\", hostgroup.name)`";
  // `groups` refers to this same kind, so HostgroupKind is passed as a function. Calling it here
  // would enter the initialisation of its static object again while that is still running, which
  // C++ leaves undefined.
  k.fields = {
      Key("name", "name")
          .Doc("The group's name on the server, also its ID.")
          .ReadDoc("The group's name on the server; letter case counts."),
      Attr(AttrKind::String, Role::Required, "display_name")
          .Describe("Display name of Host Group")
          .InPlace()
          .OnRead(EmptyShownAsName)
          .Doc("The name shown for the group.")
          .ReadDoc("The group's display name (the server reports the name when none was given)."),
      Attr(AttrKind::String, Role::Optional, "action_url")
          .SentOnlyWhenSet()
          .InPlace()
          .Doc("A URL for actions on the group, shown by web interfaces. No default.")
          .ReadDoc("The group's action URL; empty when it has none."),
      // Create-only: the server refuses to modify groups, templates and zone.
      GroupsField(Attr(AttrKind::ListOfString, Role::Optional, "groups")
                      .SentOnlyWhenSet()
                      .References(HostgroupKind))
          .Doc(std::string("Names of the host groups this group belongs to; they must exist. Set "
                           "only by the create: the server refuses to change them.") +
               kGroupsDoc + " No default.")
          .ReadDoc("The host groups this group belongs to; null when it is in none."),
      Attr(AttrKind::String, Role::Optional, "notes")
          .SentOnlyWhenSet()
          .InPlace()
          .Doc("Notes about the group. No default.")
          .ReadDoc("The group's notes; empty when it has none."),
      Attr(AttrKind::String, Role::Optional, "notes_url")
          .SentOnlyWhenSet()
          .InPlace()
          .Doc("A URL with notes about the group. No default.")
          .ReadDoc("The group's notes URL; empty when it has none."),
      TemplatesField()
          .Doc("Names of host group templates the group imports, in this order; they must exist on "
               "the server. Set only by the create. No default.")
          .ReadDoc("The templates the group was created from, without its own name, which the "
                   "server reports first; null when there are none."),
      ZoneField().ReadDoc("The zone the group belongs to."),
  };
  std::vector<Field> vars = VarsFields(Updates::WhenSettingOn, k.Noun());
  // Puts the variables before the last two fields, which are `templates` and `zone` at this point.
  // The position is counted from the end, so a field added after `zone` moves the place where they
  // land.
  k.fields.insert(k.fields.end() - 2, vars.begin(), vars.end());
  k.idDoc = "The group name, the same as `name`.";
  k.idReadDoc = "The group name.";
  // `groups` is the attribute through which both hosts and host groups refer to a host group,
  // which is why the texts speak of both.
  k.inUse = Kind::InUse{"groups", "hosts or host groups still list in their groups",
                        "hosts or host groups list it in their groups",
                        "Take the group out of those hosts' and host groups' groups first"};
  k.configCheck = NestedCheck("vars", kTypedVars);
  // The get refuses more than one record, and the body is the host group
  // record with its empty members.
  k.moreThanOne = "found more than one matching hostgroup";
  k.record = Record{{"name", "type", "attrs", "meta", "stuct"},
                    "Hostgroup",
                    {"action_url", "display_name", "groups", "notes", "notes_url", "templates"}};
  k.wireRecords = ReadsAsRecords<apiclient::HostgroupStruct>;
  return k;
}

}  // namespace

const Kind& HostgroupKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
