// The JSON layer: parsing the first value, the generic value, the writer and its
// number rules, and the binder's key matching.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "apiclient/json.h"

namespace apiclient {
namespace {

using json::Node;
using json::Value;

// Checks the JSON layer in both directions: text into a generic Value, text into a tree of Nodes,
// and records read and written through a table of fields. A Value holds its numbers as doubles and
// one entry per key, while the tree keeps source order, duplicate keys and number literals, and is
// what BindObject reads. MustParse records a failure and returns a null Value when the text does
// not parse, so the calling test goes on. The table for TwoNames specialises json::Fields, so it
// stands outside the unnamed namespace and ahead of the tests that bind the record.
Value MustParse(std::string_view text) {
  auto value = json::Parse(text);
  EXPECT_TRUE(value.ok()) << text << ": " << (value.ok() ? "" : value.error().message());
  return value.ok() ? *value : Value();
}

// The cases sit on both sides of the switch to exponents: 1e20 and 1e-6 are written in plain
// digits, 1e21 and 1e-7 with an exponent. A positive exponent has its sign and a negative one no
// padding zero, so 1e-7 is never 1e-07.
TEST(ApiJsonNumber, FormatsLikeTheServerReadsThem) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {1800, "1800"},
      {-5, "-5"},
      {0, "0"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.5e22, "1.5e+22"},
      {1e-7, "1e-7"},
      {1.25e-12, "1.25e-12"},
      {1e-6, "0.000001"},
      {1.5, "1.5"},
      {0.1, "0.1"},
      {-2.75, "-2.75"},
      {1e20, "100000000000000000000"},
      {123456789.125, "123456789.125"},
      // Whole numbers beyond 2^53 are written as the exact value of the double.
      {1152921504606846976.0, "1152921504606846976"},
  };
  for (const auto& c : cases) {
    // For 2^60 the shortest digits that read back, filled up with zeros, would be
    // 1152921504606847000. The expected text ends in 6976, the exact value.
    EXPECT_EQ(json::FormatNumber(c.value), c.text) << c.text;
    // Every form reads back to the same double.
    EXPECT_EQ(MustParse(c.text), Value(c.value)) << c.text;
  }
}

TEST(ApiJsonParse, ReadsOnlyTheFirstValue) {
  // Parsing ends with the first complete value, so a second object, markup or a stray word after
  // it is no error.
  EXPECT_EQ(MustParse(R"({"a":1} {"a":2})"), MustParse(R"({"a":1})"));
  EXPECT_EQ(MustParse("[1]<html>"), Value(Value::Array{1}));
  EXPECT_EQ(MustParse("  null trailing"), Value());
}

TEST(ApiJsonParse, RejectsWhatIsNotJSON) {
  // The list includes cut-off input, a number too large for a double, which must not become
  // infinity, and a string byte that is not UTF-8.
  for (const char* text : {"", "   ", "<html><body>Hello</body></html>", R"({"a":1)", "nul",
                           R"({"a":1e400})", "\"\xff\""}) {
    auto value = json::Parse(text);
    ASSERT_FALSE(value.ok()) << text;
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(value.error().message().rfind("json: ", 0), 0u) << value.error().message();
  }
}

TEST(ApiJsonParse, NestingIsBoundedSoThatNoReplyExhaustsTheStack) {
  // Builds depth opening brackets and as many closing ones, so the text is valid JSON and only its
  // depth can be refused. The limit lies somewhere between 900 and 100000.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(json::Parse(nested(900)).ok());
  auto deep = json::Parse(nested(100000));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().message().find("depth"), std::string::npos) << deep.error().message();
}

TEST(ApiJsonParse, TreeKeepsOrderDuplicatesAndLiterals) {
  auto tree = json::ParseFirst(R"({"b":1,"a":200.0,"b":2e2,"c":9223372036854775808,"d":-7})");
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->entries.size(), 5u);
  std::string keys;
  for (const auto& [key, node] : tree->entries) keys += key;
  // Both "b" entries are still there, in source order; a Value would keep only the later one.
  EXPECT_EQ(keys, "babcd");

  // integer is set only for a literal without fraction or exponent that fits int64. 200.0 and 2e2
  // have just number, and so has 9223372036854775808, which is one more than the largest int64.
  const Node& one = tree->entries[0].second;
  EXPECT_EQ(one.integer, 1);
  const Node& fraction = tree->entries[1].second;
  EXPECT_EQ(fraction.number, 200);
  EXPECT_FALSE(fraction.integer) << "200.0 is no integer literal";
  EXPECT_EQ(fraction.text, "200.0");
  EXPECT_FALSE(tree->entries[2].second.integer) << "2e2 is no integer literal";
  EXPECT_FALSE(tree->entries[3].second.integer) << "beyond int64";
  EXPECT_EQ(tree->entries[3].second.number, 9223372036854775808.0);
  EXPECT_EQ(tree->entries[4].second.integer, -7);
}

TEST(ApiJsonValue, LaterDuplicateKeyReplacesEarlier) {
  // The later object replaces the earlier one whole and is not merged with it: "x" is gone and
  // only "y" is left.
  Value value = MustParse(R"({"a":{"x":1},"b":true,"a":{"y":"2"}})");
  EXPECT_EQ(value, Value(Value::Object{{"a", Value::Object{{"y", "2"}}}, {"b", true}}));
}

TEST(ApiJsonValue, HoldsEveryKindWithNumbersAsDoubles) {
  Value value = MustParse(R"({"n":[1,2.5,-3e2],"s":"x","t":true,"z":null,"o":{}})");
  ASSERT_TRUE(value.isObject());
  // find returns a pointer that is null for a missing key, so these dereferences rely on the keys
  // in the text above.
  const Value::Array& n = value.find("n")->asArray();
  EXPECT_EQ(n[0].asNumber(), 1.0);
  EXPECT_EQ(n[1].asNumber(), 2.5);
  EXPECT_EQ(n[2].asNumber(), -300.0);
  EXPECT_EQ(value.find("s")->asString(), "x");
  EXPECT_TRUE(value.find("t")->asBool());
  EXPECT_TRUE(value.find("z")->isNull());
  EXPECT_TRUE(value.find("o")->isObject());
  EXPECT_EQ(value.find("missing"), nullptr);
}

TEST(ApiJsonWrite, CompactWithKeysAscending) {
  Value value = MustParse(R"( { "b" : [ 1 , 2.5 , null , false ] , "a" : { "d":"x", "c":{} } } )");
  // Keys are sorted at each level, "a" before "b" and "c" before "d", while the array keeps its
  // order.
  EXPECT_EQ(json::Write(value), R"({"a":{"c":{},"d":"x"},"b":[1,2.5,null,false]})");
  EXPECT_EQ(json::Write(Value(std::map<std::string, std::string>{{"b", "1"}, {"a", "2"}})),
            R"({"a":"2","b":"1"})");
}

TEST(ApiJsonWrite, EscapesStrings) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t\b\x01", R"("\n\r\t\u0008\u0001")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"bad\xff", R"("bad\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // a UTF-16 surrogate is not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::Write(Value(c.in)), c.out);
  }
  // What is written reads back as the same text.
  EXPECT_EQ(MustParse(json::Write(Value("q\"b\\\n\x01"))), Value("q\"b\\\n\x01"));
}

// A record whose keys differ only in case shows that an exact match wins.
struct TwoNames {
  std::string lower;
  std::string upper;
  int64_t count = 0;
};

}  // namespace

template <>
struct json::Fields<TwoNames> {
  static constexpr std::string_view kName = "TwoNames";
  // The order counts twice: WriteRecord writes the members in it, and a key that matches only
  // without regard to case goes to the first that fits.
  static constexpr std::tuple kMembers{
      json::Field{"name", &TwoNames::lower},
      json::Field{"Name", &TwoNames::upper},
      json::Field{"count", &TwoNames::count},
  };
};

namespace {

TEST(ApiJsonBind, ExactKeyFirstThenAnyCase) {
  auto bind = [](std::string_view text) {
    TwoNames out;
    auto tree = json::ParseFirst(text);
    EXPECT_TRUE(tree.ok());
    auto err = json::BindObject(*tree, out);
    EXPECT_FALSE(err) << err->message();
    return out.lower + "|" + out.upper;
  };
  // "Name" comes first in the text but still fills upper, because an exact match is preferred to
  // the first member.
  EXPECT_EQ(bind(R"({"Name":"u","name":"l"})"), "l|u");
  EXPECT_EQ(bind(R"({"NAME":"x"})"), "x|") << "folded match takes the first member";
  // "name" sets lower to "a", "NAME" folds to the same member and overwrites it with "b", and the
  // final null leaves that value alone.
  EXPECT_EQ(bind(R"({"name":"a","NAME":"b","name":null})"), "b|") << "in order; null keeps";
}

TEST(ApiJsonBind, WritesAndReadsTheSameTable) {
  TwoNames in{"a", "b", -42};
  std::string text = json::WriteRecord(in);
  EXPECT_EQ(text, R"({"name":"a","Name":"b","count":-42})");
  TwoNames out;
  // BindObject returns an error or nothing, so false means that the record was filled.
  ASSERT_FALSE(json::BindObject(*json::ParseFirst(text), out));
  EXPECT_EQ(out.lower, "a");
  EXPECT_EQ(out.upper, "b");
  EXPECT_EQ(out.count, -42);
}

}  // namespace
}  // namespace apiclient
