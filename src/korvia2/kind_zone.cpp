/*
 * Describes a zone as a Kind and checks the one rule that spans two of its attributes: a zone is
 * either global or has a parent. ZoneProblems reads the configuration and returns problems against
 * `parent`, or an empty list, and Declare installs it as the kind's configuration check. ZoneKind
 * builds the value once and returns it by reference.
 */
#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"
#include "korvia2/shared_fields.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;
using tfplugin::Value;

// A zone is global or the child of another zone, never both; a value not
// known before apply is left to the server.
std::vector<tfplugin::ConfigProblem> ZoneProblems(const Value& config) {
  const Value& global = config.attr("global");
  const Value& parent = config.attr("parent");
  if (global.isUnknown() || parent.isUnknown()) return {};
  // The kind is tested before the value is read, so a `global` that holds no Bool counts as false
  // and a `parent` that holds no string, or an empty one, counts as none.
  bool isGlobal = global.kind() == Value::Kind::Bool && global.boolean();
  bool hasParent = parent.kind() == Value::Kind::String && !parent.str().empty();
  if (isGlobal && hasParent) {
    return {{"parent",
             "A global zone has no parent: leave out `parent` for a global zone, or `global = "
             "true` for a child zone."}};
  }
  // Reached, for example, with `global = false` and `parent = ""`, which count the same as leaving
  // both out. With `global = true` and no parent, or a parent alone, neither test matches.
  if (!isGlobal && !hasParent) {
    return {{"parent",
             "The server makes a zone only as a global one (`global = true`) or as the child of "
             "an existing zone (`parent`): set one of them."}};
  }
  return {};
}

Kind Declare() {
  Kind k;
  k.type = "korvia2_zone";
  k.collection = "zones";
  k.serverType = "Zone";
  k.word = "zone";
  k.title = "Zone";
  k.fields = {Key("name")};
  k.fields.push_back(Attr(AttrKind::Bool, Role::Optional, "global")
                         .Added()
                         .Modifiable()
                         .Filled(tfplugin::Value::Bool(false)));
  // The parent is a zone too, so ZoneKind is passed as a function; calling it here would re-enter
  // its own initialisation.
  k.fields.push_back(
      Attr(AttrKind::String, Role::Optional, "parent").Added().Modifiable().Parent(ZoneKind));
  k.fields.push_back(Attr(AttrKind::ListOfString, Role::Optional, "endpoints")
                         .Added()
                         .Modifiable()
                         .References(EndpointKind));
  k.fields.push_back(TemplatesField());
  k.fields.push_back(ZoneField());
  k.inUse = Kind::InUse{"zone", "objects or zones still belong to", "objects or zones belong to it",
                        "Move those objects and zones to another zone first"};
  k.configCheck = ZoneProblems;
  return k;
}

}  // namespace

const Kind& ZoneKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
