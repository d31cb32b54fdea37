/*
 * Describes the scheduled downtime kind as data: Declare fills one Kind with fields, documentation
 * texts, ID form and checks, and ScheduledDowntimeKind builds that record on first use and returns
 * the same object afterwards. The server-side name is made of two or three parts (host, optional
 * service, own name), so those fields are marked as name parts and NamedByOwner is applied to the
 * finished record at the end. KnownChildOptions is attached to `child_options` as its validator
 * and shares the option array with that field's filled-in default.
 */
#include "apiclient/path.h"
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

// The values the server takes for what a downtime does to the downtimes of
// the host's children; it reads them back as given.
constexpr const char* kChildOptions[] = {"DowntimeNoChildren", "DowntimeTriggeredChildren",
                                         "DowntimeNonTriggeredChildren"};

// Compares the whole text, letter case included: `DowntimeNoChildren` returns nullopt, while
// `downtimenochildren` or an empty string ends in the error. The value is read with str() without
// a look at its kind, so the caller has to pass a string.
common::MaybeError KnownChildOptions(const Value& v) {
  for (const char* option : kChildOptions) {
    if (v.str() == option) return std::nullopt;
  }
  // The names are spelled out by hand here and in the field's Doc, apart from kChildOptions, so a
  // new option means changing all three places.
  return common::Error(
      "\"child_options\" must be DowntimeNoChildren, DowntimeTriggeredChildren or "
      "DowntimeNonTriggeredChildren; got " +
      apiclient::Quote(v.str()) + ".");
}

// ServiceKind and ZoneKind are passed as functions and not called here, so this code does not need
// those records to exist while it builds its own.
Kind Declare() {
  Kind k;
  k.type = "korvia2_scheduleddowntime";
  k.collection = "scheduleddowntimes";
  k.serverType = "ScheduledDowntime";
  k.word = "scheduled downtime";
  k.title = "Scheduleddowntime";
  k.filterExample =
      "`scheduleddowntime.host_name == \"web01\"` or `scheduleddowntime.author == \"ops\"`";
  // The first three fields make up the name on the server, and of these only `service_name` may be
  // left out. The Filled values further down have to agree with the server defaults their Doc
  // texts state. The one for `child_options` is kChildOptions[0], `DowntimeNoChildren`, so
  // reordering that array would change the default; `duration` and `fixed` use 0 and true.
  k.fields = {
      NamePart(Key("name"), "scheduled downtime name")
          .Doc("The scheduled downtime's own name; with the host's and the service's names it "
               "makes up the ID. No part of it may hold `!`.")
          .ReadDoc("The scheduled downtime's own name."),
      NamePart(Attr(AttrKind::String, Role::Identity, "host_name").PartOf(HostKind), "host name")
          .Doc("The host whose downtimes it schedules; the host must exist, so refer to a "
               "`korvia2_host` resource.")
          .ReadDoc("The host whose downtimes it schedules."),
      // A part of the name: the record of the ID holds it.
      NamePart(Attr(AttrKind::String, Role::Optional, "service_name")
                   .Naming()
                   .NotRefreshed()
                   .EmptyImportsNull()
                   .PartOf(ServiceKind)
                   .OfHost("host_name"),
               "service name")
          .Doc("One of the host's services: the downtimes are then that service's. Leave it out "
               "(or set it to `\"\"`) for downtimes of the host itself.")
          .ReadDoc(
              "The host's service whose downtimes it schedules; leave it out for the host's own."),
      Attr(AttrKind::String, Role::Required, "author")
          .Modifiable()
          .Doc("Who schedules the downtimes, as the server shows them.")
          .ReadDoc("Who schedules the downtimes."),
      Attr(AttrKind::String, Role::Required, "comment")
          .Modifiable()
          .Doc("Why, as the server shows it in each downtime.")
          .ReadDoc("Why."),
      Attr(AttrKind::MapOfString, Role::Required, "ranges")
          .Modifiable()
          .Doc("When the downtimes recur: day names or dates as keys, times of day as values, for "
               "example `{ sunday = \"02:00-03:00\" }`.")
          .ReadDoc("When the downtimes recur: day names or dates, and times of day."),
      Attr(AttrKind::String, Role::Optional, "child_options")
          .SentOnlyWhenSet()
          .Modifiable()
          .Filled(Value::String(kChildOptions[0]))
          .Validate(KnownChildOptions)
          .Doc("What happens to the downtimes of the host's children: `DowntimeNoChildren` (the "
               "server's default), `DowntimeTriggeredChildren` or `DowntimeNonTriggeredChildren`.")
          .ReadDoc("What happens to the downtimes of the host's children."),
      Attr(AttrKind::Number, Role::Optional, "duration")
          .SentOnlyWhenSet()
          .Modifiable()
          .Filled(Value::NumberValue(tfplugin::Number(int64_t{0})))
          .Doc("How many seconds a flexible downtime lasts once it begins. Defaults to `0` on the "
               "server; set it when `fixed` is `false`.")
          .ReadDoc("How many seconds a flexible downtime lasts."),
      Attr(AttrKind::Bool, Role::Optional, "fixed")
          .SentOnlyWhenSet()
          .Modifiable()
          .Filled(Value::Bool(true))
          .Doc("`true` (the server's default): each downtime lasts its whole range. `false`: a "
               "flexible one, which begins within the range when the host or service leaves its OK "
               "state and lasts `duration` seconds.")
          .ReadDoc("Whether each downtime lasts its whole range."),
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "vars").Modifiable(), kTypedVars,
                 /*emptyImportsNull=*/true)
          .Doc("Custom variables of the scheduled downtime whose values are strings; see "
               "`typed_vars` for the others. No default.")
          .ReadDoc("The scheduled downtime's custom variables whose values are strings; null when "
                   "it has none."),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").Modifiable())
          .Doc(kTypedVarsDoc)
          .ReadDoc("The scheduled downtime's other custom variables (numbers, booleans, lists, "
                   "objects), with their types; null when it has none."),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates").NotRefreshed(),
                          false)
          .Doc("Names of templates the scheduled downtime imports, in this order; they must exist "
               "on the server. No default.")
          .ReadDoc("The templates the scheduled downtime was created from, without its own short "
                   "name, which the server reports first; null when there are none."),
      Attr(AttrKind::String, Role::Optional, "zone")
          .SentOnlyWhenSet()
          .Parent(ZoneKind)
          .Doc("The zone the scheduled downtime belongs to. Left out, the server gives it the zone "
               "of the node that created it.")
          .ReadDoc("The zone the scheduled downtime belongs to."),
  };
  // Host `web01` and name `night` give `web01!night`; with service `ping` the ID is
  // `web01!ping!night`. This is why no part may hold `!`: a host's downtime named `ping!night`
  // would get the same ID as the second one.
  k.idDoc =
      "The scheduled downtime's name on the server: `<host_name>!<name>`, or "
      "`<host_name>!<service_name>!<name>` for a service's.";
  k.idReadDoc = "The scheduled downtime's name on the server.";
  // The check receives only these two names, not k.fields, so they must stay the same as the names
  // of the WithNested and Beside fields above.
  k.configCheck = NestedCheck("vars", kTypedVars);
  // The server takes the host and the service from the name.
  NamedByOwner(k, {"host_name", "host_name", "service_name", "service_name"});
  return k;
}

}  // namespace

const Kind& ScheduledDowntimeKind() {
  // The first caller runs Declare, and C++ makes other threads wait until it has finished. The
  // record is const and lasts until the program exits, so callers can hold on to the reference.
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
