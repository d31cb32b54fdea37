// Tuples and dynamic values: their types' JSON form, MessagePack both ways,
// the stored-state JSON form, and whole values set through ResourceData.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tfplugin/dynamic_value.h"
#include "tfplugin/plan.h"
#include "tfplugin/resource_data.h"
#include "unit/bytes_support.h"

namespace {

using ::testing::HasSubstr;
using tfplugin::DecodeJSON;
using tfplugin::DecodeMsgpack;
using tfplugin::EncodeMsgpack;
using tfplugin::Number;
using tfplugin::Type;
using tfplugin::Value;

// bin8 holding the text, as a dynamic value's type is sent.
std::string Bin(const std::string& text) {
  // 0xC4 is followed by a single length byte, so the text may have at most 255 bytes. "\"string\""
  // has 8 with its quotes and becomes C4 08 and the text.
  return Bytes({0xC4, static_cast<int>(text.size())}) + text;
}

// The issue's host variables with HCL's types: an object of objects, a tuple,
// numbers and a boolean.
Value NestedVars() {
  // The fraction is built from decimal text, not from a double, so it is exactly 0.1. The null has
  // no type of its own, and the type inferred for it inside the object is "dynamic".
  return Value::Object(
      {{"disks", Value::Object({{"/", Value::Object({{"disk_wfree", Value::String("10%")}})}})},
       {"ports", Value::Tuple({Value::Int(22), Value::Int(80)})},
       {"n", Value::Int(5)},
       {"ratio", Value::NumberValue(Number::Decimal("0.1"))},
       {"b", Value::Bool(true)},
       {"none", Value::Null()}});
}

struct WireCase {
  const char* name;
  Value value;
  std::string bytes;  // expected encoding; empty: only the round trip is checked
  std::string type;   // the JSON type the value travels with; empty for null/unknown
};

// `v` as a dynamic value of type `t` arrives.
Value Typed(Value v, const Type& t) {
  // A null or an unknown has no shape from which a type could be inferred, so the type has to be
  // attached to it. The same call gives a known value a type other than the one its shape
  // suggests.
  v.carryType(t);
  return v;
}

// On the wire a dynamic value is an array of two, the type as JSON bytes and then the value. For
// the string "x" that is 92, C4 08 with the type, and A1 78. A null or an unknown without a type
// travels bare.
TEST(DynamicMsgpack, EncodesTypeThenValueAndDecodesBackToTheSameValueAndType) {
  // With no element to infer from, an empty list needs its type attached, or the encoding could
  // not say that it is a list of strings.
  Value emptyList = Value::List({});
  emptyList.carryType(Type::List(Type::String()));
  // The same type as objectType on the next line, in its JSON form. The two must be changed
  // together, since the cases build the value from one and expect the other.
  const std::string object = "[\"object\",{\"a\":\"number\"}]";
  const Type objectType = Type::Object({{"a", Type::Number()}});
  const std::vector<WireCase> cases = {
      {"string, as the protocol's own example", Value::String("x"),
       Bytes({0x92}) + Bin("\"string\"") + Bytes({0xA1, 'x'}), "\"string\""},
      {"null is plain nil", Value::Null(), Bytes({0xC0}), ""},
      {"unknown is an extension", Value::Unknown(), Bytes({0xD4, 0x00, 0x00}), ""},
      {"a null of a type keeps it", Typed(Value::Null(), objectType),
       Bytes({0x92}) + Bin(object) + Bytes({0xC0}), object},
      {"an unknown of a type keeps it", Typed(Value::Unknown(), objectType),
       Bytes({0x92}) + Bin(object) + Bytes({0xD4, 0x00, 0x00}), object},
      {"tuple of numbers", Value::Tuple({Value::Int(22), Value::Int(80)}),
       Bytes({0x92}) + Bin("[\"tuple\",[\"number\",\"number\"]]") + Bytes({0x92, 22, 80}),
       "[\"tuple\",[\"number\",\"number\"]]"},
      {"an empty list keeps its element type", emptyList,
       Bytes({0x92}) + Bin("[\"list\",\"string\"]") + Bytes({0x90}), "[\"list\",\"string\"]"},
      {"nested object", NestedVars(), "",
       "[\"object\",{\"b\":\"bool\",\"disks\":[\"object\",{\"/\":[\"object\",{\"disk_wfree\":"
       "\"string\"}]}],\"n\":\"number\",\"none\":\"dynamic\",\"ports\":[\"tuple\",[\"number\","
       "\"number\"]],\"ratio\":\"number\"}]"},
  };
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = EncodeMsgpack(c.value, Type::Dynamic());
    // The nested case leaves the bytes out because its type string is long. It is still checked
    // through the type, the decoded value and the second encoding.
    if (!c.bytes.empty()) {
      EXPECT_EQ(bytes, c.bytes);
    }
    auto back = DecodeMsgpack(bytes, Type::Dynamic());
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, c.value);
    // Values sent bare must come back without a type, not with a made-up one.
    if (c.type.empty()) {
      EXPECT_EQ(back->carriedType(), nullptr);
    } else {
      ASSERT_NE(back->carriedType(), nullptr);
      EXPECT_EQ(back->carriedType()->ToJSON(), c.type);
      // Encoding the decoded value again must give the same bytes, so nothing about the type is
      // lost on the way in.
      EXPECT_EQ(EncodeMsgpack(*back, Type::Dynamic()), bytes);
    }
  }
}

// A value the host sent goes back with the host's type, not one inferred from
// its shape: a null string attribute stays a string, a list stays a list.
TEST(DynamicMsgpack, AnswersWithTheTypeTheHostSent) {
  const std::string type = "[\"object\",{\"a\":\"string\",\"l\":[\"list\",\"number\"]}]";
  // The body is a map of two entries (82): "a" with nil (C0) and "l" with an array holding 7.
  // Neither the nil nor the array shows its type, so only the type sent beside them tells a string
  // and a list.
  std::string sent =
      Bytes({0x92}) + Bin(type) + Bytes({0x82, 0xA1, 'a', 0xC0, 0xA1, 'l', 0x91, 0x07});
  auto v = DecodeMsgpack(sent, Type::Dynamic());
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(v->attr("l"), Value::List({Value::Int(7)}));
  // A list and a tuple with equal elements are different values. This makes sure that the check
  // before it could fail at all.
  EXPECT_NE(v->attr("l"), Value::Tuple({Value::Int(7)}));
  // A type inferred from the shape would make "a" dynamic and "l" a tuple, and these bytes would
  // differ.
  EXPECT_EQ(EncodeMsgpack(*v, Type::Dynamic()), sent);
}

// Keys read from a server need not be valid UTF-8: the type and the value go
// out with the key made valid, and decode back to it.
TEST(DynamicMsgpack, ObjectKeysThatAreNotUTF8AreSentMadeValid) {
  // The bytes FF and FE never occur in UTF-8. Each is replaced by U+FFFD, which is EF BF BD. The
  // key is written twice, in the type and in the value, and both must be changed alike or the
  // decoder would not find the attribute.
  Value v = Value::Object({{"a\xFF", Value::Tuple({Value::String("x\xFE")})}});
  std::string bytes = EncodeMsgpack(v, Type::Dynamic());
  auto back = DecodeMsgpack(bytes, Type::Dynamic());
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back,
            Value::Object({{"a\xEF\xBF\xBD", Value::Tuple({Value::String("x\xEF\xBF\xBD")})}}));
}

// Each input breaks one rule of the two-element form, so its message points at that rule. The
// tuple case, for instance, declares one element and sends two.
TEST(DynamicMsgpack, MalformedDynamicValuesAreErrors) {
  struct Case {
    const char* name;
    std::string bytes;
    // Only a part of the message is compared, so the text around it may change.
    const char* error;
  };
  const std::vector<Case> cases = {
      {"not an array", Bytes({0xA1, 'x'}), "expected a dynamic value"},
      {"one element", Bytes({0x91}) + Bin("\"string\""), "expected a dynamic value"},
      {"type not bytes", Bytes({0x92, 0x01, 0xA1, 'x'}), "must be bytes"},
      {"type not JSON", Bytes({0x92}) + Bin("[") + Bytes({0xA1, 'x'}), "invalid JSON type"},
      {"unknown type name", Bytes({0x92}) + Bin("\"text\"") + Bytes({0xA1, 'x'}),
       "unknown type \"text\""},
      {"value of another type", Bytes({0x92}) + Bin("\"bool\"") + Bytes({0xA1, 'x'}),
       "expected bool, got string"},
      {"tuple of the wrong length",
       Bytes({0x92}) + Bin("[\"tuple\",[\"number\"]]") + Bytes({0x92, 1, 2}),
       "a tuple of 1 elements is required, got 2"},
      {"dynamic inside dynamic", Bytes({0x92}) + Bin("\"dynamic\"") + Bytes({0xC0}),
       "cannot be of type dynamic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto v = DecodeMsgpack(c.bytes, Type::Dynamic());
    ASSERT_FALSE(v.ok());
    EXPECT_THAT(v.error().message(), HasSubstr(c.error));
  }
}

TEST(DynamicStateJSON, ReadsValueAndTypeAsStateWritesThem) {
  // In stored state a dynamic attribute is an object with the keys "value" and "type". The schema
  // has two of them, one for a full value and one for a null.
  const Type schema = Type::Object({{"typed_vars", Type::Dynamic()}, {"t", Type::Dynamic()}});
  auto v = DecodeJSON(
      R"({"typed_vars":{"value":{"ports":[22,80],"n":5,"r":0.1,"b":true},
          "type":["object",{"ports":["tuple",["number","number"]],"n":"number","r":"number",
                            "b":"bool"}]},
          "t":{"value":null,"type":["object",{"a":"number"}]}})",
      schema);
  ASSERT_TRUE(v.ok()) << v.error().message();
  const Value& vars = v->attr("typed_vars");
  // JSON has just one kind of array, so it is the stored type that makes this a tuple.
  EXPECT_EQ(vars.attr("ports"), Value::Tuple({Value::Int(22), Value::Int(80)}));
  EXPECT_EQ(vars.attr("n"), Value::Int(5));
  // Compared as text to show that the number was read as the decimal 0.1 and did not pass through
  // a binary fraction.
  EXPECT_EQ(vars.attr("r").number().ToString(), "0.1");
  EXPECT_EQ(vars.attr("b"), Value::Bool(true));
  // A typed null, as the state holds one, goes out with its type.
  EXPECT_TRUE(v->attr("t").isNull());
  EXPECT_EQ(EncodeMsgpack(v->attr("t"), Type::Dynamic()),
            Bytes({0x92}) + Bin("[\"object\",{\"a\":\"number\"}]") + Bytes({0xC0}));
  // A bare null, without the object around it, is accepted as well. It has no type, so it is
  // encoded as plain nil.
  auto untyped = DecodeJSON(R"({"t":null})", schema);
  ASSERT_TRUE(untyped.ok());
  EXPECT_EQ(EncodeMsgpack(untyped->attr("t"), Type::Dynamic()), Bytes({0xC0}));

  // In turn: an object without its "type", a bare string instead of the object, and a value that
  // does not fit its type. The last shows that the number 1 is not turned into a string.
  for (const char* bad : {R"({"typed_vars":{"value":1}})", R"({"typed_vars":"x"})",
                          R"({"typed_vars":{"value":1,"type":"string"}})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeJSON(bad, schema).ok());
  }
}

TEST(TypeJSON, TupleAndDynamicParseBackToTheSameType) {
  for (const char* json : {"\"dynamic\"", "[\"tuple\",[]]", "[\"tuple\",[\"string\",\"dynamic\"]]",
                           "[\"map\",[\"tuple\",[[\"object\",{\"x\":\"number\"}]]]]"}) {
    SCOPED_TRACE(json);
    auto t = tfplugin::ParseType(json);
    ASSERT_TRUE(t.ok()) << t.error().message();
    // The text must come back byte for byte, so these inputs are written without spaces.
    EXPECT_EQ(t->ToJSON(), json);
  }
  // Builds 100,000 lists inside one another with all brackets closed, so the JSON is well formed
  // and only its depth is at fault. The parser has to return an error and not recurse until the
  // stack runs out.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "[\"list\",";
  deep += "\"string\"" + std::string(100000, ']');
  auto refused = tfplugin::ParseType(deep);
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message(), HasSubstr("nested too deeply"));
  // A tuple type differs from a list type with the same element, and tuples differ when their
  // elements do.
  EXPECT_FALSE(Type::Tuple({Type::String()}) == Type::List(Type::String()));
  EXPECT_FALSE(Type::Tuple({Type::String()}) == Type::Tuple({Type::Number()}));
}

// What the host sends for a dynamic attribute goes back with the same type
// through a plan, the data of an apply and a refresh, also where the type
// differs from the prior value's: a null or unknown value included.
TEST(DynamicTypes, PlanApplyAndRefreshAnswerWithTheTypeTheHostSent) {
  tfplugin::Schema schema;
  tfplugin::Attribute typed, id;
  typed.name = "typed";
  typed.kind = tfplugin::AttrKind::Dynamic;
  typed.optional = true;
  id.name = "id";
  id.computed = true;
  schema.attributes = {typed, id};
  // Puts the value beside a fixed ID, so `typed` is the only attribute that can differ between
  // prior value and configuration.
  auto object = [](Value v) {
    return Value::Object({{"typed", std::move(v)}, {"id", Value::String("x")}});
  };
  const Type number = Type::Object({{"a", Type::Number()}});
  const Type pair = Type::Object({{"a", Type::Tuple({Type::Number(), Type::Number()})}});
  const Type text = Type::Object({{"b", Type::String()}});
  const Value one = Typed(Value::Object({{"a", Value::Int(1)}}), number);
  struct Case {
    const char* name;
    Value prior, config;
    Value read;  // what a read of the server's record sets, with no type of its own
  } cases[] = {
      {"null of another type than the prior value", one, Typed(Value::Null(), text), Value::Null()},
      {"unknown of another type", one, Typed(Value::Unknown(), text), Value::Null()},
      {"a value of another type", one,
       Typed(Value::Object({{"a", Value::Tuple({Value::Int(1), Value::Int(2)})}}), pair),
       Value::Object({{"a", Value::Tuple({Value::Int(1), Value::Int(2)})}})},
      {"a null inside a value of a type", one, Typed(Value::Object({{"b", Value::Null()}}), text),
       Value::Object({{"b", Value::Null()}})},
      {"null after a null of another type", Typed(Value::Null(), number),
       Typed(Value::Null(), text), Value::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Type objectType = schema.ObjectType();
    // These bytes are the reference for all the later steps. Comparing encodings also compares the
    // types, which matters for a null, whose value alone shows nothing.
    const std::string sent = EncodeMsgpack(c.config, Type::Dynamic());
    // The first byte shows that a type is being sent. An untyped null would be C0, and the case
    // would not test what it is for.
    ASSERT_EQ(sent.substr(0, 1), Bytes({0x92}));
    // Both values go through the wire form first, so they carry types the way values from the host
    // do.
    auto config = DecodeMsgpack(EncodeMsgpack(object(c.config), objectType), objectType);
    auto prior = DecodeMsgpack(EncodeMsgpack(object(c.prior), objectType), objectType);
    ASSERT_TRUE(config.ok() && prior.ok());
    // The plan must answer with the configuration's type even though the prior value has another
    // one, here {"a": number} or, in the last case, a null of that type.
    Value planned = tfplugin::PlanChange(schema, *prior, *config, *config)->planned;
    EXPECT_EQ(EncodeMsgpack(planned.attr("typed"), Type::Dynamic()), sent);
    // An unknown value exists only while planning, so such a case ends here.
    if (!c.config.isWhollyKnown()) continue;
    // The apply's data, and the refresh after it.
    if (c.read.isNull()) {
      tfplugin::ResourceData d(schema, planned);
      // Setting null gives no type, so the one the planned value carries must be kept. Without it
      // the answer would be a bare nil.
      d.SetNull("typed");
      EXPECT_EQ(EncodeMsgpack(d.Get("typed"), Type::Dynamic()), sent);
    }
    // The value read has no type attached, so it has to take the planned one's. In the case where
    // a null stands inside a value, the shape alone would make "b" dynamic and not a string.
    Value refreshed = tfplugin::NormalizeRefreshed(schema, planned, object(c.read));
    EXPECT_EQ(EncodeMsgpack(refreshed.attr("typed"), Type::Dynamic()), sent);
  }
}

TEST(ResourceDataValue, SetValueChecksTheAttributesType) {
  tfplugin::Schema schema;
  tfplugin::Attribute any, vars;
  any.name = "any";
  any.kind = tfplugin::AttrKind::Dynamic;
  vars.name = "vars";
  vars.kind = tfplugin::AttrKind::MapOfString;
  schema.attributes = {any, vars};
  {
    // The data starts from null, as for an object not yet created, and SetValue fills it one
    // attribute at a time.
    tfplugin::ResourceData d(schema, Value::Null());
    d.SetValue("any", NestedVars());
    d.SetValue("vars", Value::StringMap({{"os", "linux"}}));
    EXPECT_FALSE(d.Fault().has_value());
    EXPECT_EQ(d.Get("any"), NestedVars());
  }
  // A bad SetValue does not throw or return an error: it records a fault in the data, which has to
  // be asked for afterwards.
  struct Case {
    const char* key;
    Value value;
    const char* fault;
  } cases[] = {
      {"vars", Value::Map({{"n", Value::Int(5)}}), "vars is of kind map of strings, not map"},
      {"vars", NestedVars(), "vars is of kind map of strings, not object"},
      {"nope", Value::Int(1), "its schema does not have: nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Starts with a valid `vars`, so the last check can tell that a refused value was not written
    // over it. That holds for the unknown name too.
    tfplugin::ResourceData d(schema,
                             Value::Object({{"vars", Value::StringMap({{"os", "linux"}})}}));
    d.SetValue(c.key, c.value);
    ASSERT_TRUE(d.Fault().has_value());
    EXPECT_THAT(d.Fault()->message(), HasSubstr(c.fault));
    EXPECT_EQ(d.Get("vars"), Value::StringMap({{"os", "linux"}}));
  }
}

}  // namespace
