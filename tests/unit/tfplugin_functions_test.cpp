// Provider functions through the provider service: how they are announced,
// and how a call decodes its arguments by the parameters' types, answering
// every bad argument with a function error instead of a failed call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bytes_support.h"
#include "tfplugin/dynamic_value.h"
#include "tfplugin/provider_service.h"

namespace {

using ::testing::HasSubstr;
using tfplugin::AttrKind;
using tfplugin::Type;
using tfplugin::Value;

// Leaves the parameter's type at its default, which the schema test below sees announced as
// "string". The description is built from the name, so Param("right") gives "The right.", the text
// that test compares.
tfplugin::FunctionParameter Param(const char* name, bool allowNull = false) {
  tfplugin::FunctionParameter p;
  p.name = name;
  p.allowNull = allowNull;
  p.description = std::string("The ") + name + ".";
  return p;
}

// join(left, right): "left/right", a null right joined as "-"; pair(a, b):
// the object {first = a, second = b}; "b" names the argument refused, and
// "throw" throws.
tfplugin::ProviderDefinition Definition() {
  // join sets no return type and is expected to be announced as returning "string"; pair sets its
  // own.
  tfplugin::ProviderDefinition p;
  tfplugin::Function join;
  join.summary = "Joins two strings";
  join.description = "Joins left and right with a slash.";
  // Only right may be null. The function therefore reads args[0].str() at once but has to ask
  // args[1].isNull() first. A null left must be answered with an error before the function is
  // reached.
  join.parameters = {Param("left"), Param("right", true)};
  join.call = [](const std::vector<Value>& args) -> tfplugin::FunctionResult {
    if (args[0].str() == "throw") throw std::runtime_error("thrown");
    // The 0 is the position of the refused argument, counted from zero, and has to arrive in the
    // response as function_argument. The exception above carries no position, so its error names
    // no argument.
    if (args[0].str() == "bad") return tfplugin::FunctionError("left is bad", 0);
    return Value::String(args[0].str() + "/" + (args[1].isNull() ? "-" : args[1].str()));
  };
  p.functions.emplace("join", join);
  tfplugin::Function pair;
  pair.summary = "A pair";
  pair.parameters = {Param("a"), Param("b")};
  // With a dynamic return type the reply has to carry the type of the value beside the value
  // itself, which the test of pair's bytes spells out.
  pair.returns = AttrKind::Dynamic;
  pair.call = [](const std::vector<Value>& args) -> tfplugin::FunctionResult {
    return Value::Object({{"first", args[0]}, {"second", args[1]}});
  };
  p.functions.emplace("pair", pair);
  return p;
}

// Serves both as an argument and as the expected result, so the tests compare encoded bytes rather
// than decoded values.
std::string Str(const char* s) { return tfplugin::EncodeMsgpack(Value::String(s), Type::String()); }

// Runs one call on a fresh service that is never configured, so a passing call also shows that
// functions need no configured provider. The gRPC status is expected to be ok for every input, the
// bad ones included; a refusal may show only inside the response.
tfplugin5::CallFunction::Response Call(const std::string& name,
                                       const std::vector<std::string>& msgpackArgs) {
  tfplugin::ProviderService svc(Definition());
  tfplugin5::CallFunction::Request req;
  req.set_name(name);
  for (const std::string& a : msgpackArgs) req.add_arguments()->set_msgpack(a);
  tfplugin5::CallFunction::Response resp;
  grpc::Status status = svc.CallFunction(nullptr, &req, &resp);
  EXPECT_TRUE(status.ok());
  return resp;
}

// Checks join field by field in the schema, then uses that message as the reference for
// GetFunctions. The metadata carries names only.
TEST(Functions, AreAnnouncedInTheSchemaTheMetadataAndGetFunctions) {
  tfplugin::ProviderService svc(Definition());
  tfplugin5::GetProviderSchema::Response schema;
  svc.GetSchema(nullptr, nullptr, &schema);
  // Stops the test if join is absent, because at() on the map below needs the key to exist.
  ASSERT_EQ(schema.functions().count("join"), 1u);
  const tfplugin5::Function& join = schema.functions().at("join");
  EXPECT_EQ(join.summary(), "Joins two strings");
  EXPECT_EQ(join.description(), "Joins left and right with a slash.");
  ASSERT_EQ(join.parameters_size(), 2);
  EXPECT_EQ(join.parameters(0).name(), "left");
  // The type is announced as JSON text, so the quotation marks belong to the expected value.
  EXPECT_EQ(join.parameters(0).type(), "\"string\"");
  EXPECT_FALSE(join.parameters(0).allow_null_value());
  EXPECT_TRUE(join.parameters(1).allow_null_value());
  EXPECT_FALSE(join.parameters(1).allow_unknown_values());
  EXPECT_EQ(join.parameters(1).description(), "The right.");
  EXPECT_EQ(join.return_().type(), "\"string\"");
  EXPECT_FALSE(join.has_variadic_parameter());
  EXPECT_EQ(schema.functions().at("pair").return_().type(), "\"dynamic\"");

  tfplugin5::GetFunctions::Response functions;
  svc.GetFunctions(nullptr, nullptr, &functions);
  EXPECT_EQ(functions.diagnostics_size(), 0);
  ASSERT_EQ(functions.functions_size(), 2);
  // Comparing the serialized messages covers every field at once: both replies must describe join
  // identically.
  EXPECT_EQ(functions.functions().at("join").SerializeAsString(), join.SerializeAsString());

  tfplugin5::GetProviderMetadata::Response metadata;
  svc.GetMetadata(nullptr, nullptr, &metadata);
  // The metadata is a list, not a map, so the size is asserted before indexing and the order, join
  // before pair, is part of what is checked.
  ASSERT_EQ(metadata.functions_size(), 2);
  EXPECT_EQ(metadata.functions(0).name(), "join");
  EXPECT_EQ(metadata.functions(1).name(), "pair");
}

TEST(Functions, AnswerTheirValueWithoutAConfiguredProvider) {
  auto resp = Call("join", {Str("a"), tfplugin::EncodeMsgpack(Value::Null(), Type::String())});
  EXPECT_FALSE(resp.has_error());
  EXPECT_EQ(resp.result().msgpack(), Str("a/-"));

  // A JSON argument is read as the fallback form.
  tfplugin::ProviderService svc(Definition());
  // Call() sends MessagePack only, so the request with JSON arguments is built by hand. The answer
  // is still expected as MessagePack.
  tfplugin5::CallFunction::Request req;
  req.set_name("join");
  req.add_arguments()->set_json("\"x\"");
  req.add_arguments()->set_json("\"y\"");
  tfplugin5::CallFunction::Response json;
  svc.CallFunction(nullptr, &req, &json);
  EXPECT_EQ(json.result().msgpack(), Str("x/y"));
}

TEST(Functions, ADynamicResultCarriesItsTypeAsDynamicValuesDo) {
  auto resp = Call("pair", {Str("a"), Str("b")});
  ASSERT_FALSE(resp.has_error()) << resp.error().text();
  const std::string& bytes = resp.result().msgpack();
  // This text is 47 bytes long, so the expected header is 0xc4 0x2f, inside the two-element array
  // opened by 0x92. The one length byte suffices up to 255. After it, 0x82 opens a map of two
  // entries, and 0xa5, 0xa6 and 0xa1 start strings of 5, 6 and 1 bytes.
  const std::string type = R"(["object",{"first":"string","second":"string"}])";
  // [bin(type), {first: "a", second: "b"}]
  std::string want = Bytes({0x92, 0xc4, static_cast<int>(type.size())}) + type +
                     Bytes({0x82, 0xa5}) + "first" + Bytes({0xa1}) + "a" + Bytes({0xa6}) +
                     "second" + Bytes({0xa1}) + "b";
  EXPECT_EQ(bytes, want);
  // The reverse direction: given only the dynamic type, the decoder must rebuild the object from
  // the type written in the bytes.
  auto decoded = tfplugin::DecodeMsgpack(bytes, Type::Dynamic());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  EXPECT_EQ(*decoded,
            Value::Object({{"first", Value::String("a")}, {"second", Value::String("b")}}));
}

TEST(Functions, BadArgumentsAreAnsweredWithAFunctionErrorNamingTheArgument) {
  const std::string unknown = tfplugin::EncodeMsgpack(Value::Unknown(), Type::String());
  const std::string null = tfplugin::EncodeMsgpack(Value::Null(), Type::String());
  // Valid MessagePack of the wrong kind, as is the list below. These must fail on the type, while
  // the broken byte strings in the table must fail on the decoding.
  const std::string number = tfplugin::EncodeMsgpack(Value::Int(5), Type::Number());
  const std::string list =
      tfplugin::EncodeMsgpack(Value::StringList({"a"}), Type::List(Type::String()));
  // "not a string, but unknown with refinements": ext 12 {1: false}
  const std::string refined = Bytes({0xc7, 0x03, 0x0c, 0x81, 0x01, 0xc2});
  // Each text is only a part of the expected message. Two rows are broken on purpose: 0xc1 is a
  // byte MessagePack never uses, and 0xa5 announces five bytes of text where only one follows.
  struct Case {
    const char* what;
    std::string function;
    std::vector<std::string> args;
    std::optional<int64_t> argument;  // nullopt: no argument named
    const char* text;
  } cases[] = {
      {"null where not allowed", "join", {null, Str("b")}, 0, "the value must not be null"},
      {"null in a dynamic call", "pair", {Str("a"), null}, 1, "must not be null"},
      {"unknown", "join", {Str("a"), unknown}, 1, "the value must be known"},
      {"refined unknown", "pair", {refined, Str("b")}, 0, "must be known"},
      {"a number for a string", "join", {number, Str("b")}, 0, "expected string, got number"},
      {"a list for a string", "pair", {Str("a"), list}, 1, "expected string, got array"},
      {"bytes that are no MessagePack", "join", {Str("a"), Bytes({0xc1})}, 1, "MessagePack"},
      {"a truncated string", "join", {Bytes({0xa5, 'a'}), Str("b")}, 0, "MessagePack"},
      {"too few", "join", {Str("a")}, std::nullopt, "join takes 2 arguments (left, right), got 1"},
      {"too many",
       "pair",
       {Str("a"), Str("b"), Str("c")},
       std::nullopt,
       "pair takes 2 arguments (a, b), got 3"},
      {"none", "join", {}, std::nullopt, "got 0"},
      {"an unknown function",
       "nope",
       {},
       std::nullopt,
       "unknown function \"nope\"; this provider offers join, pair"},
      {"the function's own refusal", "join", {Str("bad"), Str("b")}, 0, "left is bad"},
      {"a function that throws",
       "join",
       {Str("throw"), Str("b")},
       std::nullopt,
       "internal error in the provider: thrown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto resp = Call(c.function, c.args);
    ASSERT_TRUE(resp.has_error());
    EXPECT_THAT(resp.error().text(), HasSubstr(c.text));
    // Presence is compared before the value, since an unset function_argument would read as 0 and
    // look like a complaint about the first argument.
    EXPECT_EQ(resp.error().has_function_argument(), c.argument.has_value());
    if (c.argument) {
      EXPECT_EQ(resp.error().function_argument(), *c.argument);
    }
    // An error and a result exclude each other, so a refused call must not leave a half-filled
    // result behind.
    EXPECT_FALSE(resp.has_result());
  }
}

}  // namespace
