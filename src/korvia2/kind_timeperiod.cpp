/*
 * Describes a time period as a Kind: its ranges, the other periods it includes or excludes, and
 * what to tell a user when it is still in use. TimeperiodKind builds the value once, on the first
 * call, and returns a reference to it.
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
  k.type = "korvia2_timeperiod";
  k.collection = "timeperiods";
  k.serverType = "TimePeriod";
  k.word = "time period";
  k.title = "Timeperiod";
  k.fields = {Key("name")};
  k.fields.push_back(DisplayNameField());
  k.fields.push_back(Attr(AttrKind::MapOfString, Role::Optional, "ranges").Added().Modifiable());
  // Both this list and the next hold time periods, so the kind points at itself. TimeperiodKind is
  // handed over uncalled, because calling it during Declare would re-enter the static that Declare
  // is filling.
  k.fields.push_back(Attr(AttrKind::ListOfString, Role::Optional, "includes")
                         .Added()
                         .Modifiable()
                         .Includes(TimeperiodKind));
  k.fields.push_back(Attr(AttrKind::ListOfString, Role::Optional, "excludes")
                         .Added()
                         .Modifiable()
                         .Includes(TimeperiodKind));
  // Filled with true, so includes win over excludes unless the configuration says otherwise.
  k.fields.push_back(Attr(AttrKind::Bool, Role::Optional, "prefer_includes")
                         .Added()
                         .Modifiable()
                         .Filled(tfplugin::Value::Bool(true)));
  for (Field& f : VarsFields()) k.fields.push_back(std::move(f));
  k.fields.push_back(TemplatesField("legacy-timeperiod"));
  k.fields.push_back(ZoneField());
  // A time period can be held in two ways, as an object's period or through another period's
  // includes and excludes, so the texts name both and the advice covers both.
  k.inUse = Kind::InUse{
      "period", "objects still use as their period or time periods still include or exclude",
      "objects use it as their period or time periods include or exclude it",
      "Give those objects another period, and take it out of those time periods' includes and "
      "excludes, first"};
  k.configCheck = NestedCheck("vars", kTypedVars);
  return k;
}

}  // namespace

const Kind& TimeperiodKind() {
  static const Kind kind = Declare();
  return kind;
}

}  // namespace korvia2
