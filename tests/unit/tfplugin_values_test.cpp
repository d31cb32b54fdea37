// Values on the wire: MessagePack both ways, unknowns, numbers, and the JSON
// forms of DynamicValue and stored state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tfplugin/dynamic_value.h"

namespace {

using ::testing::HasSubstr;
using tfplugin::DecodeJSON;
using tfplugin::DecodeMsgpack;
using tfplugin::EncodeMsgpack;
using tfplugin::Number;
using tfplugin::Type;
using tfplugin::Value;

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += static_cast<char>(c);
  return s;
}

Type HostType() {
  return Type::Object({{"id", Type::String()},
                       {"hostname", Type::String()},
                       {"interval", Type::Number()},
                       {"groups", Type::List(Type::String())},
                       {"vars", Type::Map(Type::String())},
                       {"insecure", Type::Bool()}});
}

TEST(Msgpack, RoundTripsEveryKindIncludingUnknownAndNull) {
  Value v = Value::Object({{"id", Value::Unknown()},
                           {"hostname", Value::String("web01")},
                           {"interval", Value::Int(1800)},
                           {"groups", Value::StringList({"b", "a"})},
                           {"vars", Value::StringMap({{"os", "linux"}})},
                           {"insecure", Value::Null()}});
  std::string bytes = EncodeMsgpack(v, HostType());
  auto back = DecodeMsgpack(bytes, HostType());
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, v);
  EXPECT_THAT(bytes, HasSubstr(Bytes({0xA2, 'i', 'd', 0xD4, 0x00, 0x00})));
}

// Map keys that are not valid UTF-8 go out made valid, which can change their
// order and join two of them: the bytes sent decode to a map that encodes to
// the same bytes again.
TEST(Msgpack, MapKeysMadeValidAreSentInTheirOwnOrderOnce) {
  const Type type = Type::Map(Type::String());
  const std::string r = "\xEF\xBF\xBD";
  Value v = Value::StringMap({{"\xB6"
                               "a",
                               "1"},
                              {"b", "2"},
                              {"\xFF"
                               "a",
                               "3"}});
  std::string bytes = EncodeMsgpack(v, type);
  auto back = DecodeMsgpack(bytes, type);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, Value::StringMap({{"b", "2"}, {r + "a", "1"}}));
  EXPECT_EQ(EncodeMsgpack(*back, type), bytes);
}

TEST(Msgpack, EveryExtensionIsUnknownAndRefinementsAreIgnored) {
  for (const std::string& ext :
       {Bytes({0xD4, 0x00, 0x00}), Bytes({0xD4, 0x07, 0x01}),
        Bytes({0xC7, 0x03, 0x0C, 0x81, 0x01, 0xC2}), Bytes({0xD6, 0x0C, 0x81, 0x02, 0xA1, 'w'})}) {
    auto v = DecodeMsgpack(ext, Type::String());
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE(v->isUnknown());
  }
}

TEST(Msgpack, NumbersKeepTheirExactForm) {
  struct Case {
    std::string bytes;
    std::string text;
    bool isInt;
  } cases[] = {
      {Bytes({0x05}), "5", true},
      {Bytes({0xD0, 0xFB}), "-5", true},
      {Bytes({0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "18446744073709551615",
       false},
      {Bytes({0xCB, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}), "1.5", false},
      {Bytes({0xA3, '0', '.', '1'}), "0.1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = DecodeMsgpack(c.bytes, Type::Number());
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(v->number().ToString(), c.text);
    int64_t i = 0;
    EXPECT_EQ(v->number().ToInt64(&i), c.isInt);
    // What came in goes out the same way.
    auto again = DecodeMsgpack(EncodeMsgpack(*v, Type::Number()), Type::Number());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *v);
  }
  EXPECT_EQ(EncodeMsgpack(Value::NumberValue(Number::Decimal("0.1")), Type::Number()),
            Bytes({0xA3, '0', '.', '1'}));
}

TEST(Msgpack, MalformedInputIsAnErrorNotACrash) {
  struct Case {
    std::string bytes;
    Type type;
    std::string fragment;
  } cases[] = {
      {"", Type::String(), "invalid MessagePack"},
      {Bytes({0x92, 0xA1}), Type::List(Type::String()), "invalid MessagePack"},
      {Bytes({0xC3}), Type::String(), "expected string, got bool"},
      {Bytes({0xA1, 'x', 0xA1, 'y'}), Type::String(), "bytes after the end"},
      {Bytes({0x81, 0xA3, 'b', 'a', 'd', 0xC0}), HostType(), "unsupported attribute \"bad\""},
      {Bytes({0x81, 0x01, 0xC0}), HostType(), "map keys must be strings"},
      {Bytes({0x81, 0xA6, 'g', 'r', 'o', 'u', 'p', 's', 0x91, 0x07}), HostType(),
       "groups[0]: expected string, got number"},
      {Bytes({0xA2, '1', 'x'}), Type::Number(), "is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    auto v = DecodeMsgpack(c.bytes, c.type);
    ASSERT_FALSE(v.ok());
    EXPECT_THAT(v.error().message(), HasSubstr(c.fragment));
  }
}

TEST(Msgpack, ObjectsAlwaysCarryEveryAttribute) {
  // A missing attribute decodes as null, and is written back as nil.
  auto v = DecodeMsgpack(Bytes({0x81, 0xA8, 'h', 'o', 's', 't', 'n', 'a', 'm', 'e', 0xA1, 'x'}),
                         HostType());
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->attr("groups").isNull());
  std::string out = EncodeMsgpack(*v, HostType());
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x86);  // six entries
}

TEST(StateJSON, DecodesStoredStateWithMissingAttributesAsNull) {
  auto v =
      DecodeJSON(R"({"id":"web01","hostname":"web01","interval":1800,"groups":["a"]})", HostType());
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(v->attr("id"), Value::String("web01"));
  EXPECT_EQ(v->attr("interval"), Value::Int(1800));
  EXPECT_EQ(v->attr("groups"), Value::StringList({"a"}));
  EXPECT_TRUE(v->attr("vars").isNull());
  EXPECT_TRUE(v->isWhollyKnown());
}

TEST(StateJSON, RejectsWhatDoesNotFitTheSchema) {
  for (const char* text : {R"({"hostname":5})", R"({"nope":"x"})", R"([1])", "{", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DecodeJSON(text, HostType()).ok());
  }
}

TEST(StateJSON, DecimalsKeepTheirDecimalText) {
  auto v = DecodeJSON("0.1", Type::Number());
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->number().ToString(), "0.1");
  EXPECT_FALSE(v->number().isDouble());
}

TEST(TypeJSON, UsesTheProtocolForm) {
  EXPECT_EQ(Type::String().ToJSON(), "\"string\"");
  EXPECT_EQ(Type::List(Type::String()).ToJSON(), "[\"list\",\"string\"]");
  EXPECT_EQ(Type::Map(Type::String()).ToJSON(), "[\"map\",\"string\"]");
  EXPECT_EQ(Type::Object({{"a", Type::Bool()}}).ToJSON(), "[\"object\",{\"a\":\"bool\"}]");
}

}  // namespace
