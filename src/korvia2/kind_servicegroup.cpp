/*
 * Describes a service group as a Kind, adding its fields one at a time so that shared ones, such
 * as the display name, variables, templates and zone, come from common helpers. ServicegroupKind
 * builds the value on first use and returns the same object afterwards.
 */
#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"
#include "korvia2/nested_values.h"
#include "korvia2/shared_fields.h"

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
  k.fields = {Key("name")};
  k.fields.push_back(DisplayNameField());
  k.fields.push_back(Attr(AttrKind::String, Role::Optional, "action_url").Added().Modifiable());
  k.fields.push_back(Attr(AttrKind::String, Role::Optional, "notes").Added().Modifiable());
  k.fields.push_back(Attr(AttrKind::String, Role::Optional, "notes_url").Added().Modifiable());
  // A service group can list other service groups, so the kind refers to itself. The function is
  // passed by name and not called: a call here would enter ServicegroupKind again while its static
  // is still being built, which C++ leaves undefined.
  k.fields.push_back(GroupsField(
      Attr(AttrKind::ListOfString, Role::Optional, "groups").Added().References(ServicegroupKind)));
  for (Field& f : VarsFields()) k.fields.push_back(std::move(f));
  k.fields.push_back(TemplatesField());
  k.fields.push_back(ZoneField());
  // These texts are parts of sentences without a closing full stop, and the first breaks off where
  // the group would be named. Keep that form when changing them.
  k.inUse = Kind::InUse{"groups", "services or service groups still list in their groups",
                        "services or service groups list it in their groups",
                        "Take the group out of those services' and service groups' groups first"};
  k.configCheck = NestedCheck("vars", kTypedVars);
  return k;
}

}  // namespace

const Kind& ServicegroupKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
