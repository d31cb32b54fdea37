/*
 * Describes the host type: its attributes and their texts, the check of its configuration and the
 * layout of its record. Declare lists the host's own attributes, adds those that CheckableFields
 * supplies, and sets the check and the record after them; HostKind keeps the one result.
 * Dependencies, downtimes and notifications refer to hosts by passing HostKind itself to PartOf.
 */
#include "korvia2/kinds/checkable_fields.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/resources.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;

Kind Declare() {
  Kind k;
  k.type = "korvia2_host";
  k.collection = "hosts";
  k.serverType = "Host";
  k.word = "host";
  k.title = "Host";
  k.filterExample = "`host.name == \"web01\"` or `match(\"web*\", host.name)`";
  // The key is called `hostname` here, while the server's filters speak of `host.name`. Only
  // `address` and `check_command` are declared as required in this list; the others after the key
  // are optional. `vars` and `typed_vars` name each other, so neither can be renamed alone.
  k.fields = {
      Key("hostname", "Hostname")
          .Doc("The host's name on the server, also its ID.")
          .ReadDoc("The host's name on the server; letter case counts."),
      Attr(AttrKind::String, Role::Required, "address")
          .InPlace()
          .Doc("The host's address, an IP address or a DNS name.")
          .ReadDoc("The host's address."),
      Attr(AttrKind::String, Role::Required, "check_command")
          .InPlace()
          .References(CheckcommandKind)
          .Doc("The name of the check command that checks the host, for example `hostalive` or the "
               "`name` of a `korvia2_checkcommand`.")
          .ReadDoc("The name of the check command that checks the host."),
      // Read by an import alone; none is null.
      GroupsField(Attr(AttrKind::ListOfString, Role::Optional, "groups")
                      .NotRefreshed()
                      .EmptyReadsNull()
                      .References(HostgroupKind))
          .Doc(std::string(
                   "Names of the host groups the host belongs to. The groups must exist; refer to "
                   "`korvia2_hostgroup` resources so that Terraform creates them first.") +
               kGroupsDoc +
               " A refresh does not read them, so a group missing on the server shows only in an "
               "import. No default (the host is in no group).")
          .ReadDoc("The host groups the host belongs to, in the server's order; null when it is in "
                   "none."),
      // An import reads empty variables as null.
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "vars").InPlace(), kTypedVars,
                 /*emptyImportsNull=*/true)
          .Doc("Custom variables of the host whose values are strings; see `typed_vars` for the "
               "others. No default.")
          .ReadDoc("The host's custom variables whose values are strings; null when it has none."),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").InPlace())
          .Doc(kTypedVarsDoc)
          .ReadDoc("The host's other custom variables (numbers, booleans, lists, objects), with "
                   "their types; null when it has none."),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates").NotRefreshed(),
                          false)
          .Doc("Names of templates the host imports, in this order; they must exist on the server. "
               "No default.")
          .ReadDoc("The templates the host was created from, without the host's own name, which "
                   "the server reports first; null when there are none."),
      Attr(AttrKind::String, Role::Optional, "address6")
          .SentOnlyWhenSet()
          .InPlace()
          .Doc("The host's IPv6 address. No default.")
          .ReadDoc("The host's IPv6 address; empty when none."),
  };
  // Needs `k.word`, set above, for the texts of these fields or whatever else depends on the
  // type's word. They come after the host's own attributes and are moved, since the list they come
  // from is a temporary.
  for (Field& f : CheckableFields(k.word)) k.fields.push_back(std::move(f));
  k.idDoc = "The host name, the same as `hostname`.";
  k.idReadDoc = "The host name.";
  k.cascade = true;
  // Takes the same two attribute names as the WithNested and Beside fields above, which together
  // hold the host's custom variables.
  k.configCheck = NestedCheck("vars", kTypedVars);
  // The body is the host record; its groups and templates always lists.
  k.record = Record{{"name", "type", "attrs", "meta", "stuct"},
                    "Host",
                    {"action_url", "address", "address6", "check_command", "display_name", "groups",
                     "notes", "notes_url", "templates", "vars"}};
  k.wireRecords = ReadsAsRecords<apiclient::HostStruct>;
  return k;
}

}  // namespace

// Other kinds can name this function without calling it, so declaring them does not by itself
// require a finished host kind.
const Kind& HostKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
