// Attributes added beyond a kind's first set: what the schema announces, and
// how a refresh, an import and a data source read what the server filled in.
#include <gtest/gtest.h>

#include "apiclient/json.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/reader.h"
#include "korvia2/resource/replacement_policy.h"
#include "tfplugin/schema.h"

namespace {

using korvia2::Attr;
using korvia2::Kind;
using korvia2::Role;
using tfplugin::AttrKind;
using tfplugin::Value;

// The kind is built once, on the first call, and handed out by reference. Its five optional fields
// share SentOnlyWhenSet but differ in their fill: a fixed 300, a fixed false, the object's own
// name, and none for states and times. The results expected below depend on these fills, so change
// them together.
const Kind& Sample() {
  static const Kind kind = [] {
    Kind k;
    k.type = "korvia2_sample";
    k.collection = "samples";
    k.serverType = "Sample";
    k.word = "sample";
    k.title = "Sample";
    k.fields = {
        korvia2::Key("name"),
        Attr(AttrKind::String, Role::Required, "address").InPlace(),
        Attr(AttrKind::Number, Role::Optional, "check_interval")
            .SentOnlyWhenSet()
            .InPlace()
            .Filled(Value::NumberValue(tfplugin::Number(int64_t{300}))),
        Attr(AttrKind::Bool, Role::Optional, "enable_flapping")
            .SentOnlyWhenSet()
            .Filled(Value::Bool(false)),
        Attr(AttrKind::String, Role::Optional, "display_name").SentOnlyWhenSet().FilledWithName(),
        Attr(AttrKind::SetOfString, Role::Optional, "states").SentOnlyWhenSet().Modifiable(),
        Attr(AttrKind::Dynamic, Role::Optional, "times").SentOnlyWhenSet(),
    };
    return k;
  }();
  return kind;
}

// Two values equal the fills in Sample(): 300 for check_interval and the object's name "web" for
// display_name. enable_flapping is true against a fill of false, and states has no fill, which is
// why an import keeps those two.
const char kRecord[] = R"({"name":"web","address":"192.0.2.1","check_interval":300,
  "enable_flapping":true,"display_name":"web","states":["Up","Down"],"times":{"begin":"5m"}})";

// The parse result is dereferenced without a test, so kRecord has to stay valid JSON.
apiclient::json::Value Record() { return *apiclient::json::Parse(kRecord); }

TEST(SentOnlyWhenSetFields, SchemaMakesThemOptionalComputedAndModifiableOnesUnforced) {
  tfplugin::Schema s = korvia2::KindSchema(Sample());
  for (const char* name : {"check_interval", "enable_flapping", "display_name", "states"}) {
    const tfplugin::Attribute* a = s.Find(name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_TRUE(a->optional && a->computed) << name;
  }
  EXPECT_FALSE(s.Find("address")->computed);
  // InPlace still lets a change require replacement, and FollowsUpdateInPlace picks out such
  // attributes. Modifiable, as on states, rules replacement out.
  EXPECT_TRUE(s.Find("check_interval")->MayRequireReplace());
  EXPECT_TRUE(korvia2::FollowsUpdateInPlace(*s.Find("check_interval")));
  EXPECT_FALSE(s.Find("states")->MayRequireReplace());
}

// A refresh reads only what the state holds a value for; an import leaves out
// the server's fill-ins; a data source reads everything.
TEST(SentOnlyWhenSetFields, ReadsByPurpose) {
  struct Case {
    korvia2::ReadMode mode;
    Value storedInterval;
    const char* interval;  // expected, as shown; "null" for none
    const char* flapping;
    const char* display;
    const char* states;
  };
  // With 60 stored, a refresh takes the server's 300 but leaves the other three null, as the state
  // holds nothing for them. An import drops 300 and "web" because they equal their fills.
  const Case cases[] = {
      {korvia2::ReadMode::Refresh, Value::Null(), "null", "null", "null", "null"},
      {korvia2::ReadMode::Refresh, Value::NumberValue(tfplugin::Number(int64_t{60})), "300", "null",
       "null", "null"},
      {korvia2::ReadMode::Import, Value::Null(), "null", "true", "null", "[Up,Down]"},
      {korvia2::ReadMode::DataSource, Value::Null(), "300", "true", "web", "[Up,Down]"},
  };
  tfplugin::Schema schema = korvia2::KindSchema(Sample());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(korvia2::VerbOf(c.mode)) +
                 std::string(c.storedInterval.isNull() ? " (none stored)" : " (stored)"));
    // New data for each case, so that nothing read in one mode counts as stored in the next.
    tfplugin::ResourceData d(schema, Value::Null());
    d.Set("name", "web");
    if (!c.storedInterval.isNull()) d.SetValue("check_interval", c.storedInterval);
    auto err = korvia2::FillFromRecord(Sample(), d, korvia2::ReadFor{c.mode, "korvia2_sample"},
                                       "web", Record());
    ASSERT_FALSE(err.has_value()) << err->message();
    // Null is tested first because it has no content to show. Whatever is not a bool, number or
    // string is taken for a collection of strings.
    auto show = [&](const char* attr) {
      const Value& v = d.Get(attr);
      if (v.isNull()) return std::string("null");
      if (v.kind() == Value::Kind::Bool) return std::string(v.boolean() ? "true" : "false");
      if (v.kind() == Value::Kind::Number) return v.number().ToString();
      if (v.kind() == Value::Kind::String) return v.str();
      std::string out = "[";
      // The opening bracket alone has length 1, so the first element gets no comma: "[Up", then
      // "[Up,Down".
      for (const Value& e : v.elements()) out += (out.size() > 1 ? "," : "") + e.str();
      return out + "]";
    };
    // The required address is read in all four cases, even by a refresh whose state holds none:
    // the rule about stored values covers the SentOnlyWhenSet fields.
    EXPECT_EQ(show("address"), "192.0.2.1");
    EXPECT_EQ(show("check_interval"), c.interval);
    EXPECT_EQ(show("enable_flapping"), c.flapping);
    EXPECT_EQ(show("display_name"), c.display);
    EXPECT_EQ(show("states"), c.states);
  }
}

TEST(SentOnlyWhenSetFields, AValueOfTheWrongTypeFailsTheReadNamingIt) {
  tfplugin::Schema schema = korvia2::KindSchema(Sample());
  // A text for a number, a text for a list, and a list whose element is no text.
  for (const char* bad :
       {R"({"check_interval":"often"})", R"({"states":"Up"})", R"({"states":[1]})"}) {
    SCOPED_TRACE(bad);
    tfplugin::ResourceData d(schema, Value::Null());
    // Nothing is stored in d, and a refresh would then leave these attributes null, so the read
    // has to be an import for the bad value to be looked at.
    auto err = korvia2::FillFromRecord(
        Sample(), d, korvia2::ReadFor{korvia2::ReadMode::Import, "korvia2_sample"}, "web",
        *apiclient::json::Parse(bad));
    ASSERT_TRUE(err.has_value());
    // The match stops at "the server's", which leaves the words after it free to change.
    EXPECT_NE(err->message().find("Cannot import korvia2_sample \"web\": the server's"),
              std::string::npos)
        << err->message();
  }
}

}  // namespace
