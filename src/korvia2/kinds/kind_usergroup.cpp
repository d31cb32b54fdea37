/*
 * Declare puts together the user group's Kind and UsergroupKind shares it. It is built like the
 * service group, from shared helpers plus a `groups` field that points back at the same kind, but
 * without the action and notes fields.
 */
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/nested_values.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;

Kind Declare() {
  Kind k;
  k.type = "korvia2_usergroup";
  k.collection = "usergroups";
  k.serverType = "UserGroup";
  k.word = "user group";
  k.title = "Usergroup";
  k.noun = "group";
  k.filterExample = "`usergroup.name == \"operators\"`";
  k.fields = {Key("name")
                  .Doc("The group's name on the server, also its ID.")
                  .ReadDoc("The group's name on the server; letter case counts.")};
  k.fields.push_back(DisplayNameField().ReadDoc(
      "The group's display name (the server reports the name when none was given)."));
  // A group can belong to other user groups, so the field names its own kind. UsergroupKind is
  // handed over as a function, since calling it during Declare would re-enter the static being
  // built.
  k.fields.push_back(
      GroupsField(Attr(AttrKind::ListOfString, Role::Optional, "groups")
                      .SentOnlyWhenSet()
                      .References(UsergroupKind))
          .Doc(std::string("Names of the user groups this group belongs to; they must exist. Set "
                           "only by a create (a change replaces the group).") +
               kGroupsDoc + " No default.")
          .ReadDoc("The user groups this group belongs to; null when none."));
  for (Field& f : VarsFields()) k.fields.push_back(std::move(f));
  k.fields.push_back(TemplatesField());
  k.fields.push_back(ZoneField());
  k.idDoc = "The group name, the same as `name`.";
  k.idReadDoc = "The group name.";
  // The attribute here is `user_groups`, as notifications call it, while users and other user
  // groups use `groups`. The advice therefore names both.
  k.inUse =
      Kind::InUse{"user_groups", "users, user groups or notifications still list in their groups",
                  "users, user groups or notifications list it",
                  "Take the group out of those users' and user groups' groups and "
                  "notifications' user_groups first"};
  k.configCheck = NestedCheck("vars", kTypedVars);
  return k;
}

}  // namespace

const Kind& UsergroupKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
