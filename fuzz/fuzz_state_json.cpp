// The first byte picks a schema type ('0' host .. '5' user, '6' provider);
// the rest is decoded as the JSON form of a value of that type. What decodes
// must pass through MessagePack unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "tfplugin/dynamic_value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto& types = fuzz::SchemaTypes();
  const tfplugin::Type& type = types[fuzz::Select(input, types.size())];
  auto value = tfplugin::DecodeJSON(input, type);
  if (!value) return 0;

  auto again = tfplugin::DecodeMsgpack(tfplugin::EncodeMsgpack(*value, type), type);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *value);
  return 0;
}
