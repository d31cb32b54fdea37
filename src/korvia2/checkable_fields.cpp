/*
 * Builds the list of optional attributes as a new vector on each call. Every entry but the zone
 * goes through one helper that fixes the role and the two shared flags, and then chains only what
 * is particular to it: a filled value, a name fill or a validator.
 */
#include "korvia2/checkable_fields.h"

#include "korvia2/server_numbers.h"
#include "korvia2/shared_fields.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;
using tfplugin::Value;

// The flags set here hold for each entry built with it, so a field that must not change in place,
// such as the zone, has to be declared without this helper.
Field Added(AttrKind kind, const char* attr) {
  return Attr(kind, Role::Optional, attr).Added().InPlace();
}

}  // namespace

std::vector<Field> CheckableFields() {
  // An entry without a fill, such as check_period, declares no value of its own here. The filled
  // flapping thresholds keep low (25) below high (30).
  return {
      Added(AttrKind::String, "display_name").FilledWithName(),
      Added(AttrKind::String, "action_url"),
      Added(AttrKind::Number, "check_interval").Filled(Value::Int(300)),
      Added(AttrKind::String, "check_period"),
      Added(AttrKind::Number, "check_timeout"),
      Added(AttrKind::String, "command_endpoint"),
      Added(AttrKind::Bool, "enable_active_checks").Filled(Value::Bool(true)),
      Added(AttrKind::Bool, "enable_event_handler").Filled(Value::Bool(true)),
      Added(AttrKind::Bool, "enable_flapping").Filled(Value::Bool(false)),
      Added(AttrKind::Bool, "enable_notifications").Filled(Value::Bool(true)),
      Added(AttrKind::Bool, "enable_passive_checks").Filled(Value::Bool(true)),
      Added(AttrKind::Bool, "enable_perfdata").Filled(Value::Bool(true)),
      Added(AttrKind::String, "event_command"),
      Added(AttrKind::SetOfString, "flapping_ignore_states"),
      Added(AttrKind::Number, "flapping_threshold_high").Filled(Value::Int(30)),
      Added(AttrKind::Number, "flapping_threshold_low").Filled(Value::Int(25)),
      Added(AttrKind::String, "icon_image"),
      Added(AttrKind::String, "icon_image_alt"),
      Added(AttrKind::Int, "max_check_attempts").Filled(Value::Int(3)).Validate(CheckAttempts),
      Added(AttrKind::String, "notes"),
      Added(AttrKind::String, "notes_url"),
      Added(AttrKind::Number, "retry_interval").Filled(Value::Int(60)),
      Added(AttrKind::Bool, "volatile").Filled(Value::Bool(false)),
      // Set by a create only: a change replaces the object.
      ZoneField(),
  };
}

}  // namespace korvia2
