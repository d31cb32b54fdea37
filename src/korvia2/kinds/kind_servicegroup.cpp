/*
 * Assembles the service group's Kind in Declare and shares one copy through ServicegroupKind. Most
 * fields come from helpers used by other kinds as well, and the group's own text fields are
 * written out between them. The fields are appended step by step, so the order of the statements
 * is the order of k.fields. A group can itself belong to service groups, so the record refers back
 * to its own accessor.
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
  k.type = "korvia2_servicegroup";
  k.collection = "servicegroups";
  k.serverType = "ServiceGroup";
  k.word = "service group";
  k.title = "Servicegroup";
  k.noun = "group";
  k.filterExample = "`match(\"web*\", servicegroup.name)`";
  k.fields = {Key("name")
                  .Doc("The group's name on the server, also its ID.")
                  .ReadDoc("The group's name on the server; letter case counts.")};
  k.fields.push_back(DisplayNameField().ReadDoc(
      "The group's display name (the server reports the name when none was given)."));
  // The three text fields from here on are marked Modifiable. `groups` below is not, which fits
  // its Doc: a change there replaces the group.
  k.fields.push_back(Attr(AttrKind::String, Role::Optional, "action_url")
                         .SentOnlyWhenSet()
                         .Modifiable()
                         .Doc("A URL of an action for the group, shown by front ends. No default.")
                         .ReadDoc("The group's action URL; empty when it has none."));
  k.fields.push_back(Attr(AttrKind::String, Role::Optional, "notes")
                         .SentOnlyWhenSet()
                         .Modifiable()
                         .Doc("Notes about the group. No default.")
                         .ReadDoc("The group's notes; empty when it has none."));
  k.fields.push_back(Attr(AttrKind::String, Role::Optional, "notes_url")
                         .SentOnlyWhenSet()
                         .Modifiable()
                         .Doc("A URL of notes about the group. No default.")
                         .ReadDoc("The group's notes URL; empty when it has none."));
  // ServicegroupKind must be passed as a function and not called here. Declare runs while that
  // function's static is being initialised, and entering it again at that point is undefined
  // behaviour. The std::string around the first text is needed because `+` cannot join two plain C
  // strings.
  k.fields.push_back(
      GroupsField(Attr(AttrKind::ListOfString, Role::Optional, "groups")
                      .SentOnlyWhenSet()
                      .References(ServicegroupKind))
          .Doc(std::string("Names of the service groups this group belongs to; they must exist. "
                           "Set only by a create (a change replaces the group).") +
               kGroupsDoc + " No default.")
          .ReadDoc("The service groups this group belongs to; null when none."));
  for (Field& f : VarsFields()) k.fields.push_back(std::move(f));
  k.fields.push_back(TemplatesField());
  k.fields.push_back(ZoneField());
  k.idDoc = "The group name, the same as `name`.";
  k.idReadDoc = "The group name.";
  // `groups` is the attribute in which services and other service groups name this one; the
  // remaining texts are sentence pieces and have to read well when joined to other words.
  k.inUse = Kind::InUse{"groups", "services or service groups still list in their groups",
                        "services or service groups list it in their groups",
                        "Take the group out of those services' and service groups' groups first"};
  // The names stand for the pair of variable fields that VarsFields is expected to have added
  // above.
  k.configCheck = NestedCheck("vars", kTypedVars);
  return k;
}

}  // namespace

const Kind& ServicegroupKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
