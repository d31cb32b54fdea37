/*
 * Declare builds the time period's Kind and TimeperiodKind shares the single copy. The kind's own
 * fields are the day ranges, the lists of included and excluded periods, and the flag that settles
 * a clash between the two lists. Name, display name, variables, templates and zone follow the
 * pattern of the other kinds through shared helpers. Periods can name other periods, so the record
 * refers to its own accessor.
 */
#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/nested_values.h"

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
  k.filterExample = "`match(\"office*\", timeperiod.name)`";
  k.fields = {Key("name")
                  .Doc("The time period's name on the server, also its ID.")
                  .ReadDoc("The time period's name on the server; letter case counts.")};
  k.fields.push_back(DisplayNameField().ReadDoc(
      "The display name (the server reports the name when none was given)."));
  // The map holds one string for a day, so several spans share it, separated by commas:
  // `09:00-12:00,13:00-17:00` is a morning and an afternoon with a gap from 12:00 to 13:00. Unlike
  // the scheduled downtime's `ranges`, this one may be left out.
  k.fields.push_back(
      Attr(AttrKind::MapOfString, Role::Optional, "ranges")
          .SentOnlyWhenSet()
          .Modifiable()
          .Doc("When the period is in effect: from a day (`monday`, a date such as `2030-12-24`, "
               "or another of the server's day expressions) to its times of day, for example `{ "
               "monday = \"09:00-17:00\", tuesday = \"09:00-12:00,13:00-17:00\" }`. An update "
               "replaces the whole map. No default.")
          .ReadDoc("The days and their times of day; null when it has none."));
  // TimeperiodKind is passed uncalled on purpose. Its static is still under construction while
  // Declare runs, so a call from here would enter the same initialisation again.
  k.fields.push_back(
      Attr(AttrKind::ListOfString, Role::Optional, "includes")
          .SentOnlyWhenSet()
          .Modifiable()
          .Includes(TimeperiodKind)
          .Doc("Names of time periods whose times this one includes; they must exist. No default.")
          .ReadDoc("The time periods this one includes; null when none."));
  k.fields.push_back(
      Attr(AttrKind::ListOfString, Role::Optional, "excludes")
          .SentOnlyWhenSet()
          .Modifiable()
          .Includes(TimeperiodKind)
          .Doc("Names of time periods whose times this one excludes; they must exist. No default.")
          .ReadDoc("The time periods this one excludes; null when none."));
  // Decides what holds when the lists overlap. If an included period covers 09:00-17:00 and an
  // excluded one 12:00-13:00, then at 12:30 `true` keeps the period in effect and `false` does
  // not. The filled value must match the server default named in the Doc.
  k.fields.push_back(Attr(AttrKind::Bool, Role::Optional, "prefer_includes")
                         .SentOnlyWhenSet()
                         .Modifiable()
                         .Filled(tfplugin::Value::Bool(true))
                         .Doc("Whether included times win over excluded ones where both hold. Left "
                              "out, the server's `true`.")
                         .ReadDoc("Whether included times win over excluded ones."));
  for (Field& f : VarsFields()) k.fields.push_back(std::move(f));
  // The argument is the built-in template that both texts say is not listed, so the name has to be
  // the same in all three places. By the ReadDoc, a server list of `office`, `legacy-timeperiod`,
  // `base` for the period `office` reads as just `base`.
  k.fields.push_back(
      TemplatesField("legacy-timeperiod")
          .Doc("Names of templates the time period imports, in this order; they must exist on the "
               "server. Set only by a create (a change replaces it). The server's built-in "
               "`legacy-timeperiod` is not listed. No default.")
          .ReadDoc("The templates the time period was created from, without its own name and the "
                   "server's built-in `legacy-timeperiod`; null when there are none."));
  k.fields.push_back(ZoneField());
  k.idDoc = "The time period name, the same as `name`.";
  k.idReadDoc = "The time period name.";
  // The texts cover two kinds of use, since a period can be some object's `period` and can also
  // stand in another period's `includes` or `excludes`; the advice has to deal with both.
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
