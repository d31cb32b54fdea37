// Variables and arguments of any shape: the configuration rules for the pairs
// and the command line, and how a read splits the server's object.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvia2/resource/nested_values.h"
#include "korvia2/resource/resources.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::StringMap;
using resourcetest::Strings;
using ::testing::HasSubstr;
using tfplugin::Value;

// Covers the two directions of the string and nested attribute pair. The first test gives small
// configurations to `NestedProblems` and `CommandProblems` and expects either no message or
// exactly one from both together. The second stores a `typed_vars` value, lets `SplitObject`
// divide a JSON object from the server between `vars` for strings and `typed_vars` for the rest,
// and reads both back from the same data. What was stored decides the form of the result: an
// unchanged list stays a list, while a changed value comes back as a tuple.
TEST(NestedValues, ConfigurationProblems) {
  struct Case {
    const char* name;
    // Attributes that a row leaves out are absent from the object, so a row about variables also
    // checks that the command rules say nothing without a command.
    Value::Entries config;
    std::string problem;  // "" = none; else a part of the one message
  } cases[] = {
      {"strings and nested values apart",
       {{"vars", StringMap({{"os", "linux"}})},
        {"typed_vars", Value::Object({{"n", Value::Int(5)}})},
        {"command", Value::String("/bin/a")},
        {"command_line", Strings({"/bin/a", "-x"})}},
       ""},
      {"not known yet", {{"typed_vars", Value::Unknown()}}, ""},
      {"a name in both",
       {{"vars", StringMap({{"os", "linux"}})},
        {"typed_vars", Value::Object({{"os", Value::Int(1)}})}},
       "\"os\" is set in both `vars` and `typed_vars`"},
      {"a string among the nested values",
       {{"typed_vars", Value::Object({{"os", Value::String("linux")}})}},
       "\"os\" holds a string: set it in `vars`"},
      {"nested values that are no object",
       {{"typed_vars", Value::String("{}")}},
       "must be an object"},
      {"a tuple", {{"typed_vars", Value::Tuple({Value::Int(1)})}}, "must be an object"},
      {"an empty command line",
       {{"command", Value::String("/bin/a")}, {"command_line", Strings({})}},
       "at least the command"},
      {"a command line of another command",
       {{"command", Value::String("/bin/a")}, {"command_line", Strings({"/bin/b", "-x"})}},
       "must be the command, \"/bin/a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value config = Value::Object(c.config);
    std::vector<tfplugin::ConfigProblem> problems =
        korvia2::NestedProblems(config, "vars", "typed_vars");
    // Both sets of messages go into one list, so a row meant for one check fails if the other one
    // reports something too.
    for (auto& p : korvia2::CommandProblems(config)) problems.push_back(p);
    if (c.problem.empty()) {
      EXPECT_TRUE(problems.empty()) << problems.front().message;
    } else {
      // Guards the index below and refuses a second message. The row with "os" in both attributes
      // therefore uses a number in `typed_vars`: a string there would break a second rule.
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_THAT(problems[0].message, HasSubstr(c.problem));
    }
  }
}

// A read keeps the nested value that the state holds when the server's means
// the same, so that a value written with other types (a list, a map, 1.50)
// shows no change; otherwise it takes the server's.
TEST(NestedValues, ReadKeepsAStoredValueThatMeansTheSame) {
  // Copies the resource, because the registry is a temporary that is gone at the end of this
  // statement.
  tfplugin::Resource host = korvia2::ResourceRegistry().at("korvia2_host");
  tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(host);
  // Dereferences the parse result unchecked, so the server text in a row must be valid JSON.
  auto json = [](const char* text) { return *apiclient::json::Parse(text); };
  struct Case {
    const char* name;
    // The `typed_vars` value held before the read; null stands for nothing stored.
    Value stored;
    const char* server;
    // In the float row, 9007199254740993.0 becomes 9007199254740992: the number is 2^53 + 1, which
    // a double cannot hold, and it rounds to 2^53. The values 5.0 and 1e3 are exact and become 5
    // and 1000.
    Value want;
    Value wantStrings;
  } cases[] = {
      // The data holds no strings map: one the server has no strings for stays null.
      {"a list and a map kept", Value::Map({{"l", Value::List({Value::Int(1), Value::Int(2)})}}),
       R"({"os":"linux","l":[1,2]})",
       Value::Map({{"l", Value::List({Value::Int(1), Value::Int(2)})}}),
       StringMap({{"os", "linux"}})},
      {"an empty object kept where the server has strings only", Value::Object({}),
       R"({"os":"linux"})", Value::Object({}), StringMap({{"os", "linux"}})},
      {"a changed value taken with HCL's types",
       Value::Object({{"l", Value::Tuple({Value::Int(1)})}}), R"({"l":[1,2.5],"b":false})",
       Value::Object({{"l", Value::Tuple({Value::Int(1),
                                          Value::NumberValue(tfplugin::Number::Decimal("2.5"))})},
                      {"b", Value::Bool(false)}}),
       Value::Null()},
      {"whole numbers written as floats read as HCL writes them", Value::Null(),
       R"({"n":5.0,"p":[22.0,1e3],"big":9007199254740993.0})",
       Value::Object({{"n", Value::Int(5)},
                      {"p", Value::Tuple({Value::Int(22), Value::Int(1000)})},
                      {"big", Value::Int(9007199254740992)}}),
       Value::Null()},
      {"no nested values on the server", Value::Object({{"n", Value::Int(1)}}), R"({})",
       Value::Null(), Value::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only `typed_vars` is set beforehand, so what `vars` holds afterwards comes from the split.
    tfplugin::ResourceData d(schema, Value::Object({{"typed_vars", c.stored}}));
    korvia2::SplitObject(d, "vars", "typed_vars", json(c.server));
    EXPECT_EQ(d.Get("typed_vars"), c.want) << resourcetest::Show(d.Get("typed_vars"));
    // The kind is compared as well, so that a list returned as a tuple with equal elements is
    // noticed whatever the equality above makes of it.
    EXPECT_EQ(d.Get("typed_vars").kind(), c.want.kind());
    EXPECT_EQ(d.Get("vars"), c.wantStrings);
  }
}

}  // namespace
