/*
 * Describes a host as a Kind: its own attributes first, then those it shares with other checked
 * objects, then the record that its request body follows. HostKind builds the description on its
 * first call and returns the same object from then on. resourceKorvia2Host turns it into the
 * Terraform resource, so the resource adds no rules of its own here.
 */
#include "korvia2/checkable_fields.h"
#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"
#include "korvia2/nested_values.h"
#include "korvia2/resources.h"
#include "korvia2/shared_fields.h"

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
  k.fields = {
      Key("hostname", "Hostname"),
      Attr(AttrKind::String, Role::Required, "address").InPlace(),
      Attr(AttrKind::String, Role::Required, "check_command")
          .InPlace()
          .References(CheckcommandKind),
      // Read by an import alone; none is null.
      GroupsField(Attr(AttrKind::ListOfString, Role::Optional, "groups")
                      .NotRefreshed()
                      .EmptyReadsNull()
                      .References(HostgroupKind)),
      // An import reads empty variables as null.
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "vars").InPlace(), kTypedVars,
                 /*emptyImportsNull=*/true),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").InPlace()),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates").NotRefreshed(),
                          false),
      Attr(AttrKind::String, Role::Optional, "address6").Added().InPlace(),
  };
  // Appended after the host's own fields, and moved since the list is not used again. The record
  // below relies on this step: its display_name, action_url, notes and notes_url are not among the
  // fields declared above.
  for (Field& f : CheckableFields()) k.fields.push_back(std::move(f));
  k.cascade = true;
  k.configCheck = NestedCheck("vars", kTypedVars);
  // The body is the host record; its groups and templates always lists.
  k.record = Record{{"name", "type", "attrs", "meta", "stuct"},
                    "Host",
                    {"action_url", "address", "address6", "check_command", "display_name", "groups",
                     "notes", "notes_url", "templates", "vars"}};
  // Stores the function made for HostStruct without calling it; another record type here would
  // need its own instance of the template.
  k.wireRecords = ReadsAsRecords<apiclient::HostStruct>;
  return k;
}

}  // namespace

const Kind& HostKind() {
  static const Kind kind = Declare();
  return kind;
}

tfplugin::Resource resourceKorvia2Host() { return KindResource(HostKind()); }

}  // namespace korvia2
