/*
 * Describes a scheduled downtime as a Kind, with a validator for the one attribute that takes a
 * fixed set of words. The words sit in kChildOptions, which serves both the validator and the
 * default, so its order matters as well as its content. The host and service are attributes and
 * parts of the object's name at once, which NamedByOwner records after the fields are set.
 * ScheduledDowntimeKind builds the value once and shares it.
 */
#include "apiclient/path.h"
#include "korvia2/generic_resource.h"
#include "korvia2/kinds.h"
#include "korvia2/nested_values.h"
#include "korvia2/owned_name.h"
#include "korvia2/resources.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;
using tfplugin::Value;

// The values the server takes for what a downtime does to the downtimes of
// the host's children; it reads them back as given.
constexpr const char* kChildOptions[] = {"DowntimeNoChildren", "DowntimeTriggeredChildren",
                                         "DowntimeNonTriggeredChildren"};

// Returns nullopt for an accepted value and an error otherwise. The value must be a string, as its
// kind is not looked at before str(). The match is exact, letter case included:
// "DowntimeNoChildren" passes on the first round, while "downtimenochildren" or "" matches none of
// the three and is refused.
common::MaybeError KnownChildOptions(const Value& v) {
  for (const char* option : kChildOptions) {
    if (v.str() == option) return std::nullopt;
  }
  // The names are written out again in this text, so a change to kChildOptions has to be made here
  // too.
  return common::Error(
      "\"child_options\" must be DowntimeNoChildren, DowntimeTriggeredChildren or "
      "DowntimeNonTriggeredChildren; got " +
      apiclient::Quote(v.str()) + ".");
}

Kind Declare() {
  Kind k;
  k.type = "korvia2_scheduleddowntime";
  k.collection = "scheduleddowntimes";
  k.serverType = "ScheduledDowntime";
  k.word = "scheduled downtime";
  k.title = "Scheduleddowntime";
  // child_options is filled with the first entry of kChildOptions, so putting another word at the
  // front of that array changes the default. The duration is filled with 0 and fixed with true.
  k.fields = {
      NamePart(Key("name"), "scheduled downtime name"),
      NamePart(Attr(AttrKind::String, Role::Identity, "host_name"), "host name"),
      // A part of the name: the record of the ID holds it.
      NamePart(Attr(AttrKind::String, Role::Optional, "service_name")
                   .Naming()
                   .NotRefreshed()
                   .EmptyImportsNull(),
               "service name"),
      Attr(AttrKind::String, Role::Required, "author").Modifiable(),
      Attr(AttrKind::String, Role::Required, "comment").Modifiable(),
      Attr(AttrKind::MapOfString, Role::Required, "ranges").Modifiable(),
      Attr(AttrKind::String, Role::Optional, "child_options")
          .Added()
          .Modifiable()
          .Filled(Value::String(kChildOptions[0]))
          .Validate(KnownChildOptions),
      Attr(AttrKind::Number, Role::Optional, "duration")
          .Added()
          .Modifiable()
          .Filled(Value::NumberValue(tfplugin::Number(int64_t{0}))),
      Attr(AttrKind::Bool, Role::Optional, "fixed").Added().Modifiable().Filled(Value::Bool(true)),
      WithNested(Attr(AttrKind::MapOfString, Role::Optional, "vars").Modifiable(), kTypedVars,
                 /*emptyImportsNull=*/true),
      Beside(Attr(AttrKind::Dynamic, Role::Optional, kTypedVars, "vars").Modifiable()),
      TemplatesBesideName(Attr(AttrKind::ListOfString, Role::Optional, "templates").NotRefreshed(),
                          false),
      Attr(AttrKind::String, Role::Optional, "zone").Added(),
  };
  k.planCheck = ScheduledDowntimePlanCheck;
  k.referencesChecked = true;
  k.configCheck = NestedCheck("vars", kTypedVars);
  // The server takes the host and the service from the name.
  NamedByOwner(k, {"host_name", "host_name", "service_name", "service_name"});
  return k;
}

}  // namespace

const Kind& ScheduledDowntimeKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
