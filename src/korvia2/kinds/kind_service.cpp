/*
 * Describes the service kind and supplies the functions that join and split its two-part name.
 * ServiceName builds `hostname!name` from the resource data, and SplitServiceName goes the other
 * way, taking both parts from the server's record and checking them against the ID. Declare
 * gathers the fields, hooks and record layout into one Kind, which ServiceKind creates once and
 * shares. A separate checkNames hook tests each part of the name, because ServiceName joins
 * whatever it is given.
 */
#include "apiclient/path.h"
#include "korvia2/kinds/checkable_fields.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/owned_name.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/reader.h"
#include "korvia2/resource/resources.h"

namespace korvia2 {

namespace {

using JSON = apiclient::json::Value;
using tfplugin::AttrKind;

// The server's name is host name, "!", service name.
std::string ServiceName(const tfplugin::ResourceData& d) {
  // Host `web01` and service `ping` give `web01!ping`. Nothing is checked here: two empty strings
  // would give just `!`.
  return d.GetString("hostname") + "!" + d.GetString("name");
}

// The host and the short name come from the record.
common::MaybeError SplitServiceName(tfplugin::ResourceData& d, const ReadFor& why,
                                    const std::string& id, const JSON& attrs) {
  // The record calls this attribute `host_name`, while the resource field set at the end is
  // `hostname`; the two spellings must not be swapped. An error from either lookup is returned as
  // it is.
  auto hostname = RecordString(why, id, attrs, "host_name");
  if (!hostname) return hostname.error();
  auto name = RecordString(why, id, attrs, "name");
  if (!name) return name.error();
  // The ID is not cut at `!`; the parts are joined again and compared with it. For ID
  // `web01!ping`, host `web01` and name `ping` pass, while host `web02` fails. The empty tests are
  // needed because an empty host and name `ping` would match the ID `!ping`.
  if (hostname->empty() || name->empty() || *hostname + "!" + *name != id) {
    return ReadFailed(why, id, "the server's record does not name its host and service",
                      "Expected \"host_name\" and \"name\" attributes that make up the service's "
                      "name as <host>!<service>.");
  }
  // Equality alone does not rule out a `!` inside a part: host `web01` with name `a!b` and host
  // `web01!a` with name `b` both match `web01!a!b`. So the parts are also examined one by one.
  if (auto refused =
          RecordPartsRefused(why, id, {{"host name", *hostname}, {"service name", *name}})) {
    return refused;
  }
  // The data is written only after both parts have passed, so an error return above leaves `d` as
  // it was.
  d.Set("name", *name);
  d.Set("hostname", *hostname);
  return std::nullopt;
}

Kind Declare() {
  Kind k;
  k.type = "korvia2_service";
  k.collection = "services";
  k.serverType = "Service";
  k.word = "service";
  k.title = "Service";
  k.filterExample = "`host.name == \"web01\"` or `match(\"ping*\", service.name)`";
  k.fields = {
      NamePart(Key("name", "ServiceName"), "service name")
          .Doc("The service's name on its host; it must not hold `!`.")
          .ReadDoc("The service's name on its host."),
      NamePart(Attr(AttrKind::String, Role::Identity, "hostname", "host_name")
                   .Describe("Hostname")
                   .PartOf(HostKind),
               "host name")
          .Doc("The name of the host the service belongs to; the host must exist, so refer to a "
               "`korvia2_host` resource.")
          .ReadDoc("The name of the host the service belongs to."),
      Attr(AttrKind::String, Role::Required, "check_command")
          .InPlace()
          .Describe("CheckCommand")
          .References(CheckcommandKind)
          .Doc("The name of the check command that checks the service, for example the `name` of a "
               "`korvia2_checkcommand`.")
          .ReadDoc("The name of the check command that checks the service."),
      // An import reads empty variables as null.
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "vars").InPlace(), kTypedVars,
                 /*emptyImportsNull=*/true)
          .Doc("Custom variables of the service whose values are strings; see `typed_vars` for the "
               "others. No default.")
          .ReadDoc(
              "The service's custom variables whose values are strings; null when it has none."),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").InPlace())
          .Doc(kTypedVarsDoc)
          .ReadDoc("The service's other custom variables (numbers, booleans, lists, objects), with "
                   "their types; null when it has none."),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates")
                              .NotRefreshed()
                              .Describe("Templates"),
                          false)
          .Doc("Names of templates the service imports, in this order; they must exist on the "
               "server. No default.")
          .ReadDoc("The templates the service was created from, without the service's own name, "
                   "which the server reports first; null when there are none."),
  };
  // CheckableFields is given k.word, so this has to run after the word is set. Its fields go
  // behind `templates`, and `groups` follows them.
  for (Field& f : CheckableFields(k.word)) k.fields.push_back(std::move(f));
  // The service groups; set by a create only.
  k.fields.push_back(
      GroupsField(Attr(AttrKind::ListOfString, Role::Optional, "groups")
                      .SentOnlyWhenSet()
                      .References(ServicegroupKind))
          .Doc(std::string("Names of the service groups the service belongs to; they must exist. "
                           "The server takes them only at creation.") +
               kGroupsDoc + " No default.")
          .ReadDoc("The service groups the service belongs to, in the server's order."));
  k.idDoc = "The composite name, `hostname!name`.";
  k.idReadDoc = "The service's name on the server, `<hostname>!<name>`.";
  k.cascade = true;
  // Both names must match the two variable fields declared above, as the check is told nothing
  // else about them.
  k.configCheck = NestedCheck("vars", kTypedVars);
  k.composeName = ServiceName;
  // This must stay the inverse of composeName: what ServiceName joins, SplitServiceName has to
  // accept, so a change to the separator or the order of the parts belongs in both.
  k.splitName = SplitServiceName;
  // Each part of the name is refused on its own.
  k.checkNames = [](const tfplugin::ResourceData& d) -> common::MaybeError {
    // Neither may hold "!" either, at which the server splits the name.
    if (auto refused = apiclient::CheckNamePart("host name", d.GetString("hostname"))) {
      // The host is tested first, so when both parts are bad only the host's error is reported.
      return refused;
    }
    // The result is passed straight on, so an empty one means that both parts were accepted.
    return apiclient::CheckNamePart("service name", d.GetString("name"));
  };
  // The body is the service record; name and host reach the server only
  // through the path.
  k.record = Record{{"attrs", "joins", "name", "type"}, "", {"check_command", "templates", "vars"}};
  // The template argument is this kind's own record type; the user kind fills the same hook with
  // UserStruct.
  k.wireRecords = ReadsAsRecords<apiclient::ServiceStruct>;
  return k;
}

}  // namespace

// Other kinds pass this function itself as a reference to services, as the scheduled downtime does
// for its `service_name`.
const Kind& ServiceKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
