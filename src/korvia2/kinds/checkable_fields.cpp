/*
 * Builds the attributes that checked objects have in common, from check intervals and flapping
 * thresholds to notes and icons. CheckableFields returns a new vector on each call, so a caller
 * may move the fields out of it. All but the zone start from the local Added helper, then take on
 * what they need: a default, a reference to another kind or a validator. They also get two texts,
 * Doc for setting the attribute and ReadDoc for reading it, and the caller's noun is worked into
 * these so that one list can serve several kinds.
 */
#include "korvia2/kinds/checkable_fields.h"

#include "korvia2/kinds/kinds.h"
#include "korvia2/kinds/shared_fields.h"
#include "korvia2/resource/server_numbers.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;
using tfplugin::Value;

// Gives the common start of a field: optional, marked as sent only when set, and changeable in
// place. The Field comes back by value, and the calls chained after it fill in the rest. An
// attribute that the server takes only at creation must not start here, as InPlace() would be
// wrong for it; that is why the zone comes from ZoneField() instead.
Field Added(AttrKind kind, const char* attr) {
  return Attr(kind, Role::Optional, attr).SentOnlyWhenSet().InPlace();
}

}  // namespace

// The noun is a bare singular word with no article, since it is placed after "the " and in front
// of "'s". With "host", the first text reads "The name shown for the host. Left out, the server
// shows the host's name." It affects the texts alone: attribute names, value kinds, defaults and
// references are the same for any noun.
std::vector<Field> CheckableFields(const std::string& noun) {
  // Has to be a std::string and not a literal, because the texts below are joined with + and C++
  // cannot add two string literals. Pieces of text that stand side by side with no + between them
  // are joined by the compiler.
  const std::string the = "the " + noun;
  // A default stands in two places, in Filled() and in the Doc text, so change both together:
  // check_interval has Value::Int(300) and "every `300` seconds". The flapping thresholds work as
  // a pair with a gap between them: with 30 and 25, an object starts to count as flapping at 31
  // percent, still does at 27 and stops at 24. max_check_attempts is the one field of kind Int,
  // with CheckAttempts as its validator; the other numeric fields are of kind Number, for which
  // the texts allow fractions such as 0.5.
  return {
      Added(AttrKind::String, "display_name")
          .FilledWithName()
          .Doc("The name shown for " + the + ". Left out, the server shows " + the + "'s name.")
          .ReadDoc("The name shown for " + the +
                   " (the server reports the name when none was given)."),
      Added(AttrKind::String, "action_url")
          .Doc("A URL for actions on " + the + ", shown by user interfaces. No default.")
          .ReadDoc("The URL for actions on " + the + "; empty when none."),
      Added(AttrKind::Number, "check_interval")
          .Filled(Value::Int(300))
          .Doc("Seconds between checks while " + the +
               " is in its normal state; fractions count, for example `0.5`. Left out, the server "
               "checks every `300` seconds.")
          .ReadDoc("Seconds between checks while " + the + " is in its normal state."),
      Added(AttrKind::String, "check_period")
          .References(TimeperiodKind)
          .Doc("The name of the time period in which " + the +
               " is checked, which must exist. Left out, it is checked at all times.")
          .ReadDoc("The time period in which " + the + " is checked; empty for always."),
      Added(AttrKind::Number, "check_timeout")
          .Doc("Seconds after which a check of " + the +
               " is stopped, in place of the check command's `timeout`; fractions count. Left "
               "out, the check command's timeout applies.")
          .ReadDoc("Seconds after which a check is stopped; null when the check command's timeout "
                   "applies."),
      Added(AttrKind::String, "command_endpoint")
          .References(EndpointKind)
          .Doc("The name of the endpoint that runs the checks of " + the +
               ", which must exist. Left out, the server runs them itself.")
          .ReadDoc("The endpoint that runs the checks; empty when the server does."),
      Added(AttrKind::Bool, "enable_active_checks")
          .Filled(Value::Bool(true))
          .Doc("Whether the server checks " + the + " itself. Left out, `true`.")
          .ReadDoc("Whether the server checks " + the + " itself."),
      Added(AttrKind::Bool, "enable_event_handler")
          .Filled(Value::Bool(true))
          .Doc("Whether `event_command` runs when " + the + "'s state changes. Left out, `true`.")
          .ReadDoc("Whether the event command runs on state changes."),
      Added(AttrKind::Bool, "enable_flapping")
          .Filled(Value::Bool(false))
          .Doc("Whether the server detects that " + the +
               " is flapping (changes its state too often). Left out, `false`.")
          .ReadDoc("Whether the server detects flapping."),
      Added(AttrKind::Bool, "enable_notifications")
          .Filled(Value::Bool(true))
          .Doc("Whether notifications about " + the + " are sent. Left out, `true`.")
          .ReadDoc("Whether notifications about " + the + " are sent."),
      Added(AttrKind::Bool, "enable_passive_checks")
          .Filled(Value::Bool(true))
          .Doc("Whether the server takes check results for " + the +
               " that others send it. Left out, `true`.")
          .ReadDoc("Whether the server takes check results that others send it."),
      Added(AttrKind::Bool, "enable_perfdata")
          .Filled(Value::Bool(true))
          .Doc("Whether the performance data of " + the +
               "'s checks is processed. Left out, `true`.")
          .ReadDoc("Whether the performance data of the checks is processed."),
      Added(AttrKind::String, "event_command")
          .References(EventcommandKind)
          .Doc("The name of the event command that runs when " + the +
               "'s state changes, which must exist. No default.")
          .ReadDoc("The event command; empty when none."),
      Added(AttrKind::SetOfString, "flapping_ignore_states")
          .Doc("States that flapping detection does not count, such as `\"Down\"` for a host or "
               "`\"Warning\"` for a service; their order means nothing. No default.")
          .ReadDoc("The states that flapping detection does not count; null when none."),
      Added(AttrKind::Number, "flapping_threshold_high")
          .Filled(Value::Int(30))
          .Doc("The percentage of state changes above which " + the +
               " counts as flapping; fractions count. Left out, `30`.")
          .ReadDoc("The percentage of state changes above which " + the + " counts as flapping."),
      Added(AttrKind::Number, "flapping_threshold_low")
          .Filled(Value::Int(25))
          .Doc("The percentage of state changes below which " + the +
               " stops flapping; fractions count. Left out, `25`.")
          .ReadDoc("The percentage of state changes below which " + the + " stops flapping."),
      Added(AttrKind::String, "icon_image")
          .Doc("The path or URL of an icon shown for " + the + ". No default.")
          .ReadDoc("The icon shown for " + the + "; empty when none."),
      Added(AttrKind::String, "icon_image_alt")
          .Doc("The alternative text of `icon_image`. No default.")
          .ReadDoc("The alternative text of the icon; empty when none."),
      Added(AttrKind::Int, "max_check_attempts")
          .Filled(Value::Int(3))
          .Validate(CheckAttempts)
          .Doc("How many checks in a row must find a problem before it counts as confirmed (a hard "
               "state), a whole number from 1 to 2147483647. Left out, `3`.")
          .ReadDoc("How many checks in a row must find a problem before it counts as confirmed."),
      Added(AttrKind::String, "notes")
          .Doc("Notes about " + the + ", shown by user interfaces. No default.")
          .ReadDoc("Notes about " + the + "; empty when none."),
      Added(AttrKind::String, "notes_url")
          .Doc("A URL with notes about " + the + ". No default.")
          .ReadDoc("A URL with notes about " + the + "; empty when none."),
      Added(AttrKind::Number, "retry_interval")
          .Filled(Value::Int(60))
          .Doc("Seconds between checks while a problem of " + the +
               " is not confirmed yet; fractions count. Left out, `60`.")
          .ReadDoc("Seconds between checks while a problem is not confirmed yet."),
      Added(AttrKind::Bool, "volatile")
          .Filled(Value::Bool(false))
          .Doc("Whether every check that finds a problem counts as a new problem, with "
               "notifications of its own. Left out, `false`.")
          .ReadDoc("Whether every check that finds a problem counts as a new problem."),
      // Set by a create only: a change replaces the object.
      ZoneField()
          .Doc("The name of the zone " + the +
               " belongs to, which must exist. The server takes it only at creation. Left out, the "
               "server puts " +
               the + " in its own node's zone.")
          .ReadDoc("The zone " + the + " belongs to."),
  };
}

}  // namespace korvia2
