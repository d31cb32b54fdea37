// Sample values of the attributes that hosts and services gain beyond their
// first set: a value, another one, each as the server holds it, and what the
// server fills in when a create leaves the attribute out.
#pragma once

#include <string>
#include <vector>

#include "tfplugin/value.h"

namespace checkables {

using tfplugin::Value;

struct Sample {
  std::string attr;
  Value value;
  std::string json;  // `value` on the wire
  Value other;
  std::string otherJson;
  // The server's own value when a create leaves it out; "@name" for the
  // object's short name.
  std::string filled;
  bool inPlace;        // changed in place when update_in_place is on
  std::string only{};  // the one resource type that has it, if not both
  // An import stores the fill-in rather than null.
  bool fillInImported = false;
};

inline Value Num(const char* text) { return Value::NumberValue(tfplugin::Number::Decimal(text)); }

inline const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      {"address6", Value::String("2001:db8::1"), R"("2001:db8::1")", Value::String("2001:db8::2"),
       R"("2001:db8::2")", R"("")", true, "korvia2_host"},
      {"display_name", Value::String("Web front"), R"("Web front")", Value::String("Web"),
       R"("Web")", "@name", true},
      {"action_url", Value::String("https://ops.example/a"), R"("https://ops.example/a")",
       Value::String("https://ops.example/b"), R"("https://ops.example/b")", R"("")", true},
      {"check_interval", Num("0.5"), "0.5", Num("90"), "90", "300", true},
      {"check_period", Value::String("24x7"), R"("24x7")", Value::String("workhours"),
       R"("workhours")", R"("")", true},
      {"check_timeout", Num("12.5"), "12.5", Num("30"), "30", "null", true},
      {"command_endpoint", Value::String("node2"), R"("node2")", Value::String("node3"),
       R"("node3")", R"("")", true},
      {"enable_active_checks", Value::Bool(false), "false", Value::Bool(true), "true", "true",
       true},
      {"enable_event_handler", Value::Bool(false), "false", Value::Bool(true), "true", "true",
       true},
      {"enable_flapping", Value::Bool(true), "true", Value::Bool(false), "false", "false", true},
      {"enable_notifications", Value::Bool(false), "false", Value::Bool(true), "true", "true",
       true},
      {"enable_passive_checks", Value::Bool(false), "false", Value::Bool(true), "true", "true",
       true},
      {"enable_perfdata", Value::Bool(false), "false", Value::Bool(true), "true", "true", true},
      {"event_command", Value::String("restart-web"), R"("restart-web")",
       Value::String("restart-db"), R"("restart-db")", R"("")", true},
      {"flapping_ignore_states", Value::StringSet({"Down"}), R"(["Down"])",
       Value::StringSet({"Down", "Up"}), R"(["Down","Up"])", "null", true, "korvia2_host"},
      {"flapping_ignore_states", Value::StringSet({"Warning"}), R"(["Warning"])",
       Value::StringSet({"Critical", "Unknown"}), R"(["Critical","Unknown"])", "null", true,
       "korvia2_service"},
      {"flapping_threshold_high", Num("40.5"), "40.5", Num("50"), "50", "30", true},
      {"flapping_threshold_low", Num("10"), "10", Num("12.5"), "12.5", "25", true},
      {"icon_image", Value::String("web.png"), R"("web.png")", Value::String("db.png"),
       R"("db.png")", R"("")", true},
      {"icon_image_alt", Value::String("Web"), R"("Web")", Value::String("DB"), R"("DB")", R"("")",
       true},
      {"max_check_attempts", Value::Int(5), "5", Value::Int(7), "7", "3", true},
      {"notes", Value::String("Front end"), R"("Front end")", Value::String("Back end"),
       R"("Back end")", R"("")", true},
      {"notes_url", Value::String("https://wiki.example/web"), R"("https://wiki.example/web")",
       Value::String("https://wiki.example/db"), R"("https://wiki.example/db")", R"("")", true},
      {"retry_interval", Num("30.5"), "30.5", Num("15"), "15", "60", true},
      {"volatile", Value::Bool(true), "true", Value::Bool(false), "false", "false", true},
      {"zone", Value::String("dmz"), R"("dmz")", Value::String("lan"), R"("lan")", R"("vm")",
       false},
      {"groups", Value::StringList({"web"}), R"(["web"])", Value::StringList({"web", "db"}),
       R"(["web","db"])", "[]", false, "korvia2_service"},
  };
  return samples;
}

// The samples of `type`.
inline std::vector<Sample> SamplesOf(const std::string& type) {
  std::vector<Sample> out;
  for (const Sample& s : Samples()) {
    if (s.only.empty() || s.only == type) out.push_back(s);
  }
  return out;
}

}  // namespace checkables
