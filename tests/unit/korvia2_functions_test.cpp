// The ID functions: IDs composed from their parts and split again, both ways,
// and the parts refused by the name rules the resources use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "korvia2/kinds/kinds.h"
#include "korvia2/provider/functions.h"

namespace {

using ::testing::HasSubstr;
using tfplugin::Value;

using Attrs = std::map<std::string, std::string>;

// Runs two tables through the provider's ID functions. `Call` looks a function up by name, wraps
// the arguments as string values and returns the function's result. The first table checks that
// the parts give the expected ID and that `parse_id` turns that ID back into the same parts, which
// `Object` builds for the comparison. The second expects a refusal and checks which argument it
// blames and fragments of its text. The registry is a static built on the first call and shared by
// the later ones.
tfplugin::FunctionResult Call(const std::string& name, const std::vector<std::string>& args) {
  static const std::map<std::string, tfplugin::Function> functions = korvia2::FunctionRegistry();
  // A name that the registry lacks makes `at` throw, so a misspelt function in a row fails the
  // test and does not pass as a refusal.
  const tfplugin::Function& f = functions.at(name);
  // A wrong count is recorded as a failure but does not stop the call. Arguments match parameters
  // one to one, so a part left out is still passed as "", as in {"web01", "", "pager"}.
  EXPECT_EQ(f.parameters.size(), args.size()) << name;
  std::vector<Value> values;
  for (const std::string& a : args) values.push_back(Value::String(a));
  return f.call(values);
}

// Builds the value that `parse_id` should return. A part that the ID does not hold is an attribute
// with an empty string, neither null nor left out, so the rows spell out {"servicename", ""}.
Value Object(const Attrs& parts) {
  Value::Entries entries;
  for (const auto& [k, v] : parts) entries.emplace(k, Value::String(v));
  return Value::Object(std::move(entries));
}

// A nameless notification is the least obvious round trip: {"web01", "http", ""} composes to
// web01!http!web01-http, and without a service to web01!web01. Splitting these gives the name back
// as "", not as the generated last part.
TEST(IdFunctions, ComposeAndSplitIdsBothWays) {
  struct Case {
    const char* function;  // "" for a type without a function of its own
    std::vector<std::string> args;
    // Both the result expected from composing and the input given to `parse_id`.
    const char* id;
    // Decides what the parts are called and how they are read: web01!web01 as a notification has
    // an empty name, while app1!app1 as a dependency has the name app1.
    const char* type;
    Attrs parts;
  } cases[] = {
      {"service_id",
       {"web01", "http"},
       "web01!http",
       "korvia2_service",
       {{"hostname", "web01"}, {"name", "http"}}},
      {"notification_id",
       {"web01", "http", ""},
       "web01!http!web01-http",
       "korvia2_notification",
       {{"hostname", "web01"}, {"servicename", "http"}, {"name", ""}}},
      {"notification_id",
       {"web01", "", ""},
       "web01!web01",
       "korvia2_notification",
       {{"hostname", "web01"}, {"servicename", ""}, {"name", ""}}},
      {"notification_id",
       {"web01", "http", "pager"},
       "web01!http!pager",
       "korvia2_notification",
       {{"hostname", "web01"}, {"servicename", "http"}, {"name", "pager"}}},
      {"notification_id",
       {"web01", "", "pager"},
       "web01!pager",
       "korvia2_notification",
       {{"hostname", "web01"}, {"servicename", ""}, {"name", "pager"}}},
      // Only the exact nameless form reads as no name.
      {"notification_id",
       {"web01", "http", "web01-http2"},
       "web01!http!web01-http2",
       "korvia2_notification",
       {{"hostname", "web01"}, {"servicename", "http"}, {"name", "web01-http2"}}},
      {"dependency_id",
       {"app1", "", "db-up"},
       "app1!db-up",
       "korvia2_dependency",
       {{"child_host_name", "app1"}, {"child_service_name", ""}, {"name", "db-up"}}},
      {"dependency_id",
       {"app1", "http", "db-up"},
       "app1!http!db-up",
       "korvia2_dependency",
       {{"child_host_name", "app1"}, {"child_service_name", "http"}, {"name", "db-up"}}},
      // A dependency whose name is the nameless notification form keeps it.
      {"dependency_id",
       {"app1", "", "app1"},
       "app1!app1",
       "korvia2_dependency",
       {{"child_host_name", "app1"}, {"child_service_name", ""}, {"name", "app1"}}},
      {"",
       {},
       "web01!backup",
       "korvia2_scheduleddowntime",
       {{"host_name", "web01"}, {"service_name", ""}, {"name", "backup"}}},
      {"",
       {},
       "web01!http!backup",
       "korvia2_scheduleddowntime",
       {{"host_name", "web01"}, {"service_name", "http"}, {"name", "backup"}}},
      {"", {}, "web01.example.com", "korvia2_host", {{"hostname", "web01.example.com"}}},
      {"", {}, "linux-servers", "korvia2_hostgroup", {{"name", "linux-servers"}}},
      {"", {}, "ops", "korvia2_user", {{"name", "ops"}}},
      {"", {}, "my-ping", "korvia2_checkcommand", {{"name", "my-ping"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Looks at the first character because comparing two `const char*` with == would compare
    // addresses, not text.
    if (*c.function != '\0') {
      auto id = Call(c.function, c.args);
      // The result must hold a value before it is read below. A failed assertion leaves the whole
      // test, so the rows after it do not run.
      ASSERT_TRUE(id.ok()) << id.error().text;
      EXPECT_EQ(id.value(), Value::String(c.id));
    }
    // Splits the ID written in the row, not the one just composed, so a wrong composition above
    // does not change what this half checks.
    auto parts = Call("parse_id", {c.type, c.id});
    ASSERT_TRUE(parts.ok()) << parts.error().text;
    EXPECT_EQ(parts.value(), Object(c.parts));
  }
}

// The refusal of "korvia2_hosts", which names every declared kind's type.
const std::string kUnknownType = [] {
  // The set sorts the types and drops duplicates, so the expected text does not depend on the
  // order in which the kinds are declared.
  std::set<std::string> types;
  for (const korvia2::Kind* kind : korvia2::DeclaredKinds()) types.insert(kind->type);
  std::string out = "unknown resource type \"korvia2_hosts\"; parse_id takes ";
  // The text ends in a space only before the first type, which therefore gets no comma. Types a
  // and b would give "takes a, b".
  for (const std::string& t : types) out += (out.back() == ' ' ? "" : ", ") + t;
  return out;
}();

TEST(IdFunctions, RefuseAPartByTheNameRulesNamingTheArgumentAndThePart) {
  struct Case {
    const char* function;
    std::vector<std::string> args;
    // Zero-based position of the argument to blame. A bad part inside an ID blames the ID itself,
    // argument 1 of `parse_id`; an unknown type blames argument 0.
    size_t argument;
    // Fragments that must all occur in the one error text, so that a row can check the refused
    // name and the reason or the surrounding ID separately.
    std::vector<const char*> texts;
  } cases[] = {
      {"service_id", {"", "http"}, 0, {"invalid host name \"\": a name must not be empty"}},
      {"service_id", {"web01", ".."}, 1, {"invalid service name \"..\""}},
      {"service_id", {"web!01", "http"}, 0, {"invalid host name \"web!01\"", "\"!\" separates"}},
      // The server splits the name at each "!": "web01!disk!/var" would be "disk".
      {"service_id", {"web01", "disk!/var"}, 1, {"invalid service name \"disk!/var\""}},
      {"notification_id", {".", "", ""}, 0, {"invalid host name \".\""}},
      {"notification_id", {"web01", ".", ""}, 1, {"invalid service name \".\""}},
      {"notification_id", {"web01", "a!b", ""}, 1, {"invalid service name \"a!b\""}},
      {"notification_id", {"web01", "", "a!b"}, 2, {"invalid notification name \"a!b\""}},
      {"notification_id", {"web01", "http", ".."}, 2, {"invalid notification name \"..\""}},
      {"dependency_id", {"", "", "db-up"}, 0, {"invalid child host name \"\""}},
      {"dependency_id", {"app1", "..", "db-up"}, 1, {"invalid child service name \"..\""}},
      {"dependency_id", {"app1", "", ""}, 2, {"invalid dependency name \"\""}},
      {"dependency_id", {"app1", "", "x!y"}, 2, {"invalid dependency name \"x!y\""}},
      {"parse_id",
       {"korvia2_service", "web01"},
       1,
       {"the korvia2_service ID \"web01\" holds no \"!\"; expected <host>!<service>"}},
      {"parse_id",
       {"korvia2_service", "!http"},
       1,
       {"invalid host name \"\"", "(in the korvia2_service ID \"!http\")"}},
      {"parse_id", {"korvia2_service", "web01!"}, 1, {"invalid service name \"\""}},
      {"parse_id", {"korvia2_service", "web01!.."}, 1, {"invalid service name \"..\""}},
      {"parse_id",
       {"korvia2_service", "web01!disk!/var"},
       1,
       {"invalid service name \"disk!/var\"", "(in the korvia2_service ID"}},
      {"parse_id",
       {"korvia2_notification", "web01"},
       1,
       {"the korvia2_notification ID \"web01\" has 1 part; expected <host>!<name> or "
        "<host>!<service>!<name>"}},
      {"parse_id", {"korvia2_notification", "a!b!c!d"}, 1, {"has 4 parts"}},
      {"parse_id", {"korvia2_notification", "web01!!pager"}, 1, {"invalid service name \"\""}},
      {"parse_id",
       {"korvia2_notification", "web01!http!."},
       1,
       {"invalid notification name \".\"", "(in the korvia2_notification ID \"web01!http!.\")"}},
      {"parse_id", {"korvia2_notification", "..!pager"}, 1, {"invalid host name \"..\""}},
      {"parse_id", {"korvia2_dependency", "app1!"}, 1, {"invalid dependency name \"\""}},
      {"parse_id",
       {"korvia2_dependency", "app1!x!y!z"},
       1,
       {"has 4 parts; expected <child host>!<name> or <child host>!<child service>!<name>"}},
      {"parse_id", {"korvia2_scheduleddowntime", "!backup"}, 1, {"invalid host name \"\""}},
      {"parse_id", {"korvia2_host", ".."}, 1, {"invalid host name \"..\""}},
      {"parse_id", {"korvia2_hostgroup", ""}, 1, {"invalid host group name \"\""}},
      {"parse_id", {"korvia2_checkcommand", "."}, 1, {"invalid check command name \".\""}},
      // Naming every declared type, in order.
      {"parse_id", {"korvia2_hosts", "web01"}, 0, {kUnknownType.c_str()}},
      {"parse_id", {"", "web01"}, 0, {"unknown resource type \"\""}},
  };
  for (const Case& c : cases) {
    // Reads the first two arguments, so a row needs at least two.
    SCOPED_TRACE(c.function + std::string("(") + c.args[0] + ", " + c.args[1] + ")");
    auto result = Call(c.function, c.args);
    // These two assertions guard the reads below: the error exists only on a refusal, and its
    // argument index is optional.
    ASSERT_FALSE(result.ok());
    ASSERT_TRUE(result.error().argument.has_value());
    EXPECT_EQ(*result.error().argument, c.argument);
    for (const char* text : c.texts) EXPECT_THAT(result.error().text, HasSubstr(text));
  }
}

}  // namespace
