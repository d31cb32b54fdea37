/*
 * Builds the one Kind value that describes a dependency: its names, its attributes and the checks
 * on its configuration and plan. DependencyKind hands that value out, while Declare stays local to
 * this code and runs on the first call alone. The child host and child service are attributes of
 * their own and parts of the object's name as well, so NamedByOwner is told about both once the
 * fields are in place.
 */
#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"
#include "korvia2/nested_values.h"
#include "korvia2/owned_name.h"
#include "korvia2/resources.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;
using tfplugin::Value;

Kind Declare() {
  Kind k;
  k.type = "korvia2_dependency";
  k.collection = "dependencies";
  k.serverType = "Dependency";
  k.word = "dependency";
  // Given in full, as adding "s" to the word would make "dependencys".
  k.plural = "dependencies";
  k.title = "Dependency";
  // The three name parts, the templates and the zone are the fields without Modifiable(); the
  // others carry it.
  k.fields = {
      NamePart(Key("name"), "dependency name"),
      NamePart(Attr(AttrKind::String, Role::Identity, "child_host_name"), "host name"),
      // A part of the name: the record of the ID holds it.
      NamePart(Attr(AttrKind::String, Role::Optional, "child_service_name")
                   .Naming()
                   .NotRefreshed()
                   .EmptyImportsNull(),
               "service name"),
      Attr(AttrKind::String, Role::Required, "parent_host_name").Modifiable(),
      Attr(AttrKind::String, Role::Optional, "parent_service_name").Added().Modifiable(),
      Attr(AttrKind::Bool, Role::Optional, "disable_checks")
          .Added()
          .Modifiable()
          .Filled(Value::Bool(false)),
      Attr(AttrKind::Bool, Role::Optional, "disable_notifications")
          .Added()
          .Modifiable()
          .Filled(Value::Bool(true)),
      Attr(AttrKind::Bool, Role::Optional, "ignore_soft_states")
          .Added()
          .Modifiable()
          .Filled(Value::Bool(true)),
      Attr(AttrKind::String, Role::Optional, "period").Added().Modifiable(),
      Attr(AttrKind::SetOfString, Role::Optional, "states").Modifiable(),
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "vars").Modifiable(), kTypedVars,
                 /*emptyImportsNull=*/true),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").Modifiable()),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates").NotRefreshed(),
                          false),
      Attr(AttrKind::String, Role::Optional, "zone").Added(),
  };
  k.planCheck = DependencyPlanCheck;
  k.referencesChecked = true;
  // Takes both attribute names because both stand for the server's one "vars" key: the first as a
  // map of strings, the second as a Dynamic value.
  k.configCheck = NestedCheck("vars", kTypedVars);
  // The server takes the child host and service from the name.
  NamedByOwner(k,
               {"child_host_name", "child_host_name", "child_service_name", "child_service_name"});
  return k;
}

}  // namespace

// The reference stays good for the life of the program, and two threads that make the first call
// together still get one value.
const Kind& DependencyKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
