// Values on the wire: MessagePack both ways, unknowns, numbers, and the JSON
// forms of DynamicValue and stored state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tfplugin/dynamic_value.h"
#include "tfplugin/schema.h"
#include "unit/bytes_support.h"

namespace {

using ::testing::HasSubstr;
using tfplugin::DecodeJSON;
using tfplugin::DecodeMsgpack;
using tfplugin::EncodeMsgpack;
using tfplugin::Number;
using tfplugin::Type;
using tfplugin::Value;

// The object type most tests here decode against. It mixes plain values with a list and a map, and
// its six attributes are counted by a test below.
Type HostType() {
  return Type::Object({{"id", Type::String()},
                       {"hostname", Type::String()},
                       {"interval", Type::Number()},
                       {"groups", Type::List(Type::String())},
                       {"vars", Type::Map(Type::String())},
                       {"insecure", Type::Bool()}});
}

TEST(Msgpack, RoundTripsEveryKindIncludingUnknownAndNull) {
  // One value of each sort: an unknown, a string, an integer, a list out of alphabetical order, a
  // map and a null. Comparing the decoded object with this one shows that none turns into another.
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
  // Pins the wire form of an unknown, which a round trip alone would not: the two-letter key "id",
  // then an extension of type 0 holding one zero byte.
  EXPECT_THAT(bytes, HasSubstr(Bytes({0xA2, 'i', 'd', 0xD4, 0x00, 0x00})));
}

// Map keys that are not valid UTF-8 go out made valid, which can change their
// order and join two of them: the bytes sent decode to a map that encodes to
// the same bytes again.
TEST(Msgpack, MapKeysMadeValidAreSentInTheirOwnOrderOnce) {
  const Type type = Type::Map(Type::String());
  const std::string r = "\xEF\xBF\xBD";
  // The literals are split because a hex escape takes in every hex digit that follows, and "a" is
  // one.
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
  // Both bad keys become the same text, and the value "1" of the first is kept while "3" is
  // dropped. The joined key begins with 0xEF, so it sorts after "b".
  EXPECT_EQ(*back, Value::StringMap({{"b", "2"}, {r + "a", "1"}}));
  // Encoding the decoded map again must give the same bytes, so making keys valid a second time
  // changes nothing.
  EXPECT_EQ(EncodeMsgpack(*back, type), bytes);
}

TEST(Msgpack, EveryExtensionIsUnknownAndRefinementsAreIgnored) {
  // Types 0 and 7 with one byte of data, then type 12 with three and with four bytes. Neither the
  // type nor the data affects the result.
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
    // Whether the value fits a signed 64-bit integer. 18446744073709551615 is 2^64-1, above the
    // limit of 2^63-1, so it is whole but false here.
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
  // A decimal goes out as text: 0xA3 opens a string of three bytes, the characters of 0.1.
  EXPECT_EQ(EncodeMsgpack(Value::NumberValue(Number::Decimal("0.1")), Type::Number()),
            Bytes({0xA3, '0', '.', '1'}));
}

// The cases cover input cut short, values of the wrong kind, bytes left over, unknown or
// non-string keys, and text that is no number.
TEST(Msgpack, MalformedInputIsAnErrorNotACrash) {
  struct Case {
    std::string bytes;
    Type type;
    // Only part of the message is compared. For a number inside the list, the part includes the
    // path "groups[0]", so the place of the error is checked as well.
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
    // Must be fatal: the next line reads the error, which exists only when decoding failed.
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
  // The input was a map of one entry, 0x81; the output is a map of six, 0x86. The cast is needed
  // where char is signed, as the byte would otherwise compare as a negative number.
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
  // The attributes left out are null, and null counts as known; only an unknown would make this
  // false.
  EXPECT_TRUE(v->isWhollyKnown());
}

TEST(StateJSON, RejectsWhatDoesNotFitTheSchema) {
  // A number for a string, an attribute the type lacks, a list for an object, an object cut short,
  // and no text at all. An attribute may be missing, but an extra one is an error.
  for (const char* text : {R"({"hostname":5})", R"({"nope":"x"})", R"([1])", "{", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(DecodeJSON(text, HostType()).ok());
  }
}

TEST(StateJSON, DecimalsKeepTheirDecimalText) {
  auto v = DecodeJSON("0.1", Type::Number());
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->number().ToString(), "0.1");
  // The text alone would not show this, because the double nearest 0.1 also prints as "0.1".
  EXPECT_FALSE(v->number().isDouble());
}

// Each form the host writes a number in comes back in the same form, so the
// host reads back the very value it sent; only a whole double becomes the
// integer the host would have written for it.
TEST(Msgpack, NumbersGoOutInTheFormTheyCameIn) {
  // The double nearest 0.1, which must not be swapped for the decimal 0.1: the two print alike but
  // are different values.
  const std::string d0_1 = Bytes({0xCB, 0x3F, 0xB9, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9A});
  struct Case {
    const char* name;
    std::string in;
    std::string text;
    std::string out;  // empty: as it came in
  } cases[] = {
      {"2^53", Bytes({0xCF, 0, 0x20, 0, 0, 0, 0, 0, 0}), "9007199254740992", ""},
      {"2^53+1, beyond what a double holds", Bytes({0xCF, 0, 0x20, 0, 0, 0, 0, 0, 1}),
       "9007199254740993", ""},
      {"negative", Bytes({0xD1, 0xFE, 0x0C}), "-500", ""},
      {"90.5", Bytes({0xCB, 0x40, 0x56, 0xA0, 0, 0, 0, 0, 0}), "90.5", ""},
      {"-2.25", Bytes({0xCB, 0xC0, 0x02, 0, 0, 0, 0, 0, 0}), "-2.25", ""},
      {"the double nearest 0.1 stays that double", d0_1, "0.1", ""},
      {"the decimal 0.1", Bytes({0xA3, '0', '.', '1'}), "0.1", ""},
      {"2^64 as text", Bytes({0xB4, '1', '8', '4', '4', '6', '7', '4', '4', '0', '7',
                              '3',  '7', '0', '9', '5', '5', '1', '6', '1', '6'}),
       "18446744073709551616", ""},
      {"1.0 as a double", Bytes({0xCB, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}), "1", Bytes({0x01})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = DecodeMsgpack(c.in, Type::Number());
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(v->number().ToString(), c.text);
    std::string out = EncodeMsgpack(*v, Type::Number());
    std::string want = c.out.empty() ? c.in : c.out;
    auto decoded = DecodeMsgpack(out, Type::Number());
    ASSERT_TRUE(decoded.ok());
    // Integers may go out in another width; the value and its class stay.
    EXPECT_EQ(*decoded, *v);
    // True for one-byte integers and for first bytes from 0xCB up, which are doubles and wider
    // integers; false for short text such as 0xA3. The two sides agree only if a number has not
    // become text, or text a number.
    EXPECT_EQ(out.size() == 1 || static_cast<unsigned char>(out[0]) >= 0xCB,
              want.size() == 1 || static_cast<unsigned char>(want[0]) >= 0xCB);
    // Doubles, which start with 0xCB, and short strings must match byte for byte. The mask finds
    // the strings: 0xA3 & 0xE0 and 0xB4 & 0xE0 are both 0xA0.
    if (static_cast<unsigned char>(want[0]) == 0xCB || (want[0] & 0xE0) == 0xA0) {
      EXPECT_EQ(out, want);
    }
  }
}

// Equality goes by exact value, not by form. 90.5 has an exact double, so the decimal equals it;
// 0.1 has none, so the decimal and the double differ.
TEST(Number, EqualValuesAreEqualInEveryForm) {
  struct Case {
    Number a, b;
    // Several cases would go wrong if both sides were turned into doubles: 9007199254740993 would
    // round to 9007199254740992, and 1e400 and 1e401 would both overflow to infinity and seem
    // equal.
    bool equal;
  } cases[] = {
      {Number(int64_t{1}), Number(1.0), true},
      {Number(int64_t{1}), Number::Decimal("1.0"), true},
      {Number::Decimal("1e0"), Number(int64_t{1}), true},
      {Number::Decimal("0.10"), Number::Decimal("0.1"), true},
      {Number::Decimal("90.5"), Number(90.5), true},
      {Number::Decimal("-0"), Number(int64_t{0}), true},
      {Number::Decimal("0.1"), Number(0.1), false},
      {Number(int64_t{-3}), Number(int64_t{3}), false},
      {Number::Decimal("9007199254740993"), Number(9007199254740992.0), false},
      {Number::Decimal("9007199254740993"), Number(int64_t{9007199254740993}), true},
      {Number::Decimal("18446744073709551616"), Number(18446744073709551616.0), true},
      {Number::Decimal("1e400"), Number::Decimal("1e401"), false},
      {Number::Decimal("1e400"), Number::Decimal("10e399"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.ToString() + " vs " + c.b.ToString());
    EXPECT_EQ(c.a == c.b, c.equal);
    // Checked from both sides, because the two numbers may be held in different forms and equality
    // must not depend on which comes first.
    EXPECT_EQ(c.b == c.a, c.equal);
    EXPECT_EQ(Value::NumberValue(c.a) == Value::NumberValue(c.b), c.equal);
  }
  int64_t i = 0;
  // A decimal converts when its value is whole and fits: 5e3 gives 5000, 5e30 is beyond 64 bits,
  // and 0.5 is not whole.
  EXPECT_TRUE(Number::Decimal("5e3").ToInt64(&i));
  EXPECT_EQ(i, 5000);
  EXPECT_FALSE(Number::Decimal("5e30").ToInt64(&i));
  EXPECT_FALSE(Number::Decimal("0.5").ToInt64(&i));
}

// Stored state keeps what Terraform wrote: a decimal's text, and integers
// too large for 64 bits whole, not the nearest double.
TEST(StateJSON, NumbersKeepTheirExactValue) {
  struct Case {
    const char* json;
    Number want;
    // True only for whole numbers within signed 64 bits; 18446744073709551615 is kept as a decimal
    // instead.
    bool isInt;
  } cases[] = {
      {"90.5", Number::Decimal("90.5"), false},
      {"0.1", Number::Decimal("0.1"), false},
      {"-7", Number(int64_t{-7}), true},
      {"9007199254740993", Number(int64_t{9007199254740993}), true},
      {"18446744073709551615", Number::Decimal("18446744073709551615"), false},
      {"18446744073709551617", Number::Decimal("18446744073709551617"), false},
      {"123456789012345678901234567890.5", Number::Decimal("123456789012345678901234567890.5"),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = DecodeJSON(c.json, Type::Number());
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(v->number(), c.want);
    // Equality does not prove this: the decimal 90.5 equals the double 90.5, so the form has to be
    // checked on its own.
    EXPECT_FALSE(v->number().isDouble());
    EXPECT_EQ(v->number().isInt(), c.isInt);
  }
  // The same holds for a number inside an object, where 0.25 stays a decimal beside strings and a
  // list.
  auto nested = DecodeJSON(R"({"hostname":"h","interval":0.25,"groups":["a","b"]})", HostType());
  ASSERT_TRUE(nested.ok()) << nested.error().message();
  EXPECT_EQ(nested->attr("interval"), Value::NumberValue(Number::Decimal("0.25")));
  EXPECT_EQ(nested->attr("groups"), Value::StringList({"a", "b"}));
  // A fraction where a string belongs, text after the end of the object, and a list cut short.
  for (const char* bad : {R"({"hostname":0.5})", R"({"hostname":"h"} x)", "[1,"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeJSON(bad, HostType()).ok());
  }
}

TEST(Sets, OrderIsNoDifferenceAndEachValueIsHeldOnce) {
  EXPECT_EQ(Value::Set({Value::String("a"), Value::String("b")}),
            Value::Set({Value::String("b"), Value::String("a")}));
  EXPECT_NE(Value::Set({Value::String("a")}), Value::Set({Value::String("a"), Value::String("b")}));
  // Comparing the elements with those of a list shows that the second "a" is gone, which comparing
  // sets would not.
  EXPECT_EQ(Value::Set({Value::String("a"), Value::String("a"), Value::String("b")}).elements(),
            Value::StringList({"a", "b"}).elements());
  // Two unknowns may turn out to differ: both stay.
  EXPECT_EQ(Value::Set({Value::Unknown(), Value::Unknown()}).elements().size(), 2u);
  // Duplicates the wire holds collapse on the way in.
  const Type set = Type::Set(Type::String());
  auto v = DecodeMsgpack(Bytes({0x93, 0xA1, 'b', 0xA1, 'a', 0xA1, 'b'}), set);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->elements().size(), 2u);
  // Of "b", "a", "b" the first two stay in the order they arrived, so encoding does not sort a
  // set; the array header drops from three entries to two.
  EXPECT_EQ(EncodeMsgpack(*v, set), Bytes({0x92, 0xA1, 'b', 0xA1, 'a'}));
}

// A plain type is a bare JSON string, while a list, map, set or object is an array of its name and
// what it holds. The last two checks reach the same form from an attribute kind.
TEST(TypeJSON, UsesTheProtocolForm) {
  EXPECT_EQ(Type::String().ToJSON(), "\"string\"");
  EXPECT_EQ(Type::List(Type::String()).ToJSON(), "[\"list\",\"string\"]");
  EXPECT_EQ(Type::Map(Type::String()).ToJSON(), "[\"map\",\"string\"]");
  EXPECT_EQ(Type::Object({{"a", Type::Bool()}}).ToJSON(), "[\"object\",{\"a\":\"bool\"}]");
  EXPECT_EQ(tfplugin::TypeOf(tfplugin::AttrKind::Number).ToJSON(), "\"number\"");
  EXPECT_EQ(tfplugin::TypeOf(tfplugin::AttrKind::SetOfString).ToJSON(), "[\"set\",\"string\"]");
}

}  // namespace
