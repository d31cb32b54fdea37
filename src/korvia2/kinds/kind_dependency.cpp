/*
 * Builds the description of the dependency type: its names in messages and on the server, its
 * attributes with their rules and texts, and the check for its configuration. Declare fills a Kind
 * from top to bottom, the attributes first and the naming rule last; DependencyKind keeps the one
 * result and hands it out. A dependency ties a child host or service to a parent host or service.
 * The child's names are part of the ID, while the parent's are marked as modifiable.
 */
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/owned_name.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/resources.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;
using tfplugin::Value;

// Returns the finished Kind by value. The attribute names are plain strings repeated in several
// places (OfHost, the ID's text, the vars check, the naming list at the end), and the compiler
// does not tie them together: a rename has to reach each of them.
Kind Declare() {
  Kind k;
  k.type = "korvia2_dependency";
  k.collection = "dependencies";
  k.serverType = "Dependency";
  k.word = "dependency";
  // Given in full because the word does not form its plural by adding an "s".
  k.plural = "dependencies";
  k.title = "Dependency";
  k.filterExample =
      "`dependency.parent_host_name == \"router\"` or `match(\"web*\", "
      "dependency.child_host_name)`";
  // Each service attribute names its own host attribute through OfHost: `parent_service_name` goes
  // with `parent_host_name`, not with the child's host. The values given to Filled repeat the
  // server defaults told in the Doc texts (false for `disable_checks`, true for
  // `disable_notifications` and `ignore_soft_states`), so the two have to change together.
  // HostKind, ServiceKind and the like are passed as functions, not as the kinds they return.
  k.fields = {
      NamePart(Key("name"), "dependency name")
          .Doc("The dependency's own name; with the child's names it makes up the ID. No part of "
               "it may hold `!`.")
          .ReadDoc("The dependency's own name."),
      NamePart(Attr(AttrKind::String, Role::Identity, "child_host_name").PartOf(HostKind),
               "host name")
          .Doc("The host that depends on the parent: its checks or notifications wait while the "
               "parent is down. The host must exist, so refer to a `korvia2_host` resource.")
          .ReadDoc("The host that depends on the parent."),
      // A part of the name: the record of the ID holds it.
      NamePart(Attr(AttrKind::String, Role::Optional, "child_service_name")
                   .Naming()
                   .NotRefreshed()
                   .EmptyImportsNull()
                   .PartOf(ServiceKind)
                   .OfHost("child_host_name"),
               "service name")
          .Doc("One of the child host's services: the dependency is then that service's. Leave it "
               "out (or set it to `\"\"`) for a dependency of the host itself.")
          .ReadDoc("The child host's service whose dependency it is; leave it out for a dependency "
                   "of the host itself."),
      Attr(AttrKind::String, Role::Required, "parent_host_name")
          .Modifiable()
          .PartOf(HostKind)
          .Doc("The host the child depends on, such as the router in front of it; it must exist.")
          .ReadDoc("The host the child depends on."),
      Attr(AttrKind::String, Role::Optional, "parent_service_name")
          .SentOnlyWhenSet()
          .Modifiable()
          .PartOf(ServiceKind)
          .OfHost("parent_host_name")
          .Doc("One of the parent host's services that the child depends on instead of the parent "
               "host itself. No default (the parent host).")
          .ReadDoc("The parent host's service the child depends on; empty (`\"\"`) for the host "
                   "itself."),
      Attr(AttrKind::Bool, Role::Optional, "disable_checks")
          .SentOnlyWhenSet()
          .Modifiable()
          .Filled(Value::Bool(false))
          .Doc("Whether the child's active checks stop while the parent is in none of `states`. "
               "Defaults to `false` on the server.")
          .ReadDoc("Whether the child's checks stop while the parent has failed."),
      Attr(AttrKind::Bool, Role::Optional, "disable_notifications")
          .SentOnlyWhenSet()
          .Modifiable()
          .Filled(Value::Bool(true))
          .Doc("Whether the child's notifications stop while the parent is in none of `states`. "
               "Defaults to `true` on the server.")
          .ReadDoc("Whether the child's notifications stop while the parent has failed."),
      Attr(AttrKind::Bool, Role::Optional, "ignore_soft_states")
          .SentOnlyWhenSet()
          .Modifiable()
          .Filled(Value::Bool(true))
          .Doc("Whether soft states of the parent are ignored, so that only its hard states count. "
               "Defaults to `true` on the server.")
          .ReadDoc("Whether only the parent's hard states count."),
      Attr(AttrKind::String, Role::Optional, "period")
          .SentOnlyWhenSet()
          .Modifiable()
          .References(TimeperiodKind)
          .Doc(
              "The name of the time period during which the dependency holds. No default (always).")
          .ReadDoc("The time period during which it holds; empty (`\"\"`) for always."),
      Attr(AttrKind::SetOfString, Role::Optional, "states")
          .Modifiable()
          .Doc("The parent's states in which the child counts as reachable: `Up` and `Down` for a "
               "host, `OK`, `Warning`, `Critical` and `Unknown` for a service. No default (the "
               "server's own choice: `Up`, or `OK` and `Warning`).")
          .ReadDoc("The parent's states in which the child counts as reachable; null when none are "
                   "set."),
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "vars").Modifiable(), kTypedVars,
                 /*emptyImportsNull=*/true)
          .Doc("Custom variables of the dependency whose values are strings; see `typed_vars` for "
               "the others. No default.")
          .ReadDoc(
              "The dependency's custom variables whose values are strings; null when it has none."),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").Modifiable())
          .Doc(kTypedVarsDoc)
          .ReadDoc("The dependency's other custom variables (numbers, booleans, lists, objects), "
                   "with their types; null when it has none."),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates").NotRefreshed(),
                          false)
          .Doc("Names of templates the dependency imports, in this order; they must exist on the "
               "server. No default.")
          .ReadDoc("The templates the dependency was created from, without its own short name, "
                   "which the server reports first; null when there are none."),
      Attr(AttrKind::String, Role::Optional, "zone")
          .SentOnlyWhenSet()
          .Parent(ZoneKind)
          .Doc("The zone the dependency belongs to. Left out, the server gives it the zone of the "
               "node that created it.")
          .ReadDoc("The zone the dependency belongs to."),
  };
  // For the host `web01` a dependency named `router` has the ID `web01!router`; for its service
  // `http` the ID is `web01!http!router`. The service's part drops out together with its `!`, so a
  // host's ID has two parts and a service's has three.
  k.idDoc =
      "The dependency's name on the server: `<child_host_name>!<name>`, or "
      "`<child_host_name>!<child_service_name>!<name>` for a service's.";
  k.idReadDoc = "The dependency's name on the server.";
  // The pair is the string map and its typed companion, the same two attributes that WithNested
  // and Beside join in the list above.
  k.configCheck = NestedCheck("vars", kTypedVars);
  // The server takes the child host and service from the name.
  NamedByOwner(k,
               {"child_host_name", "child_host_name", "child_service_name", "child_service_name"});
  return k;
}

}  // namespace

// The way in for other code, since Declare is local to this file. It is also what other kinds can
// pass on, uncalled, to refer to dependencies.
const Kind& DependencyKind() {
  // Built on the first call and kept until the program ends, so references to it stay valid;
  // threads that arrive during that first call wait until it is complete.
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
