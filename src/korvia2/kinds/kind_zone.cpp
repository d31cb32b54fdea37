/*
 * Describes the zone kind and the rule that ties two of its fields together. ZoneProblems looks at
 * `global` and `parent` in a configuration and reports a problem unless exactly one of them is in
 * force, holding back while either is unknown. Declare installs it as the configuration check
 * along with the fields, and ZoneKind builds the record once and shares it.
 */
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;
using tfplugin::Value;

// A zone is global or the child of another zone, never both; a value not
// known before apply is left to the server.
std::vector<tfplugin::ConfigProblem> ZoneProblems(const Value& config) {
  const Value& global = config.attr("global");
  const Value& parent = config.attr("parent");
  // Either unknown value ends the check, even if the other is set: `global = true` with a parent
  // known only at apply gives no problem here.
  if (global.isUnknown() || parent.isUnknown()) return {};
  // The kind is tested before the value is read, so a null `global` counts as false and a null
  // `parent` as none. An empty string is no parent either.
  bool isGlobal = global.kind() == Value::Kind::Bool && global.boolean();
  bool hasParent = parent.kind() == Value::Kind::String && !parent.str().empty();
  if (isGlobal && hasParent) {
    return {{"parent",
             "A global zone has no parent: leave out `parent` for a global zone, or `global = "
             "true` for a child zone."}};
  }
  // Catches `global = false` without a parent as well as a zone with neither set. The problem is
  // reported on `parent` in both branches.
  if (!isGlobal && !hasParent) {
    return {{"parent",
             "The server makes a zone only as a global one (`global = true`) or as the child of "
             "an existing zone (`parent`): set one of them."}};
  }
  // Reached when exactly one of the two holds.
  return {};
}

Kind Declare() {
  Kind k;
  k.type = "korvia2_zone";
  k.collection = "zones";
  k.serverType = "Zone";
  k.word = "zone";
  k.title = "Zone";
  k.filterExample = "`zone.parent == \"master\"`";
  k.fields = {Key("name")
                  .Doc("The zone's name on the server, also its ID.")
                  .ReadDoc("The zone's name on the server; letter case counts.")};
  // The filled `false` has to agree with ZoneProblems, which also treats a missing `global` as
  // false.
  k.fields.push_back(Attr(AttrKind::Bool, Role::Optional, "global")
                         .SentOnlyWhenSet()
                         .Modifiable()
                         .Filled(tfplugin::Value::Bool(false))
                         .Doc("Whether the zone is global, its configuration synced to every node. "
                              "A zone is either global or has a `parent`. Left out, `false`.")
                         .ReadDoc("Whether the zone is global."));
  // Optional in the schema although a child zone needs it, because the need depends on `global`;
  // ZoneProblems enforces that. ZoneKind is passed uncalled, as this record is still being built.
  k.fields.push_back(
      Attr(AttrKind::String, Role::Optional, "parent")
          .SentOnlyWhenSet()
          .Modifiable()
          .Parent(ZoneKind)
          .Doc("The name of the existing zone this one is a child of; required unless `global` is "
               "`true`.")
          .ReadDoc("The zone's parent; empty for a global zone or a top-level one."));
  k.fields.push_back(
      Attr(AttrKind::ListOfString, Role::Optional, "endpoints")
          .SentOnlyWhenSet()
          .Modifiable()
          .References(EndpointKind)
          .Doc(
              "Names of the existing endpoints that belong to the zone, in this order. No default.")
          .ReadDoc("The endpoints of the zone; null when it lists none."));
  k.fields.push_back(TemplatesField());
  // This is the zone that the zone object itself belongs to, a different thing from `parent`, so
  // the texts are given anew here.
  k.fields.push_back(ZoneField()
                         .Doc("The zone this zone's object belongs to; set only by a create (a "
                              "change replaces it). Left out, the server's own node's zone.")
                         .ReadDoc("The zone the object belongs to."));
  k.idDoc = "The zone name, the same as `name`.";
  k.idReadDoc = "The zone name.";
  k.inUse = Kind::InUse{"zone", "objects or zones still belong to", "objects or zones belong to it",
                        "Move those objects and zones to another zone first"};
  // The other kinds here with custom variables use NestedCheck in this place; a zone declares no
  // `vars`, so the slot is free for its own rule.
  k.configCheck = ZoneProblems;
  return k;
}

}  // namespace

const Kind& ZoneKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
