// The first byte picks a schema type ('0' host .. '5' user, '6' provider);
// the rest is decoded as MessagePack of that type. What decodes must encode
// (every string as valid UTF-8), decode again to the value as sent, and
// encode to the same bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "tfplugin/dynamic_value.h"
#include "tfplugin/utf8.h"

namespace {

using tfplugin::Value;

// The value as the encoder sends it, or none when two map keys become one.
std::optional<Value> AsSent(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::String:
      return Value::String(tfplugin::ValidUTF8(v.str()));
    case Value::Kind::List:
    case Value::Kind::Set:
    case Value::Kind::Tuple: {
      Value::Elements out;
      for (const Value& e : v.elements()) {
        auto sent = AsSent(e);
        if (!sent) return std::nullopt;
        out.push_back(std::move(*sent));
      }
      if (v.kind() == Value::Kind::Tuple) return Value::Tuple(std::move(out));
      return v.kind() == Value::Kind::List ? Value::List(std::move(out))
                                           : Value::Set(std::move(out));
    }
    case Value::Kind::Map:
    case Value::Kind::Object: {
      Value::Entries out;
      for (const auto& [k, e] : v.entries()) {
        auto sent = AsSent(e);
        if (!sent || !out.emplace(tfplugin::ValidUTF8(k), std::move(*sent)).second) {
          return std::nullopt;
        }
      }
      return v.kind() == Value::Kind::Map ? Value::Map(std::move(out))
                                          : Value::Object(std::move(out));
    }
    default:
      return v;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto& types = fuzz::SchemaTypes();
  const tfplugin::Type& type = types[fuzz::Select(input, types.size())];
  auto value = tfplugin::DecodeMsgpack(input, type);
  if (!value) return 0;

  std::string bytes = tfplugin::EncodeMsgpack(*value, type);
  std::optional<Value> sent = AsSent(*value);
  if (!sent) return 0;  // keys that differ only in ill-formed bytes
  auto again = tfplugin::DecodeMsgpack(bytes, type);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *sent);
  FUZZ_CHECK(tfplugin::EncodeMsgpack(*again, type) == bytes);
  return 0;
}
