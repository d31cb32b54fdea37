// The first byte picks a schema type ('0' host .. '5' user, '6' provider);
// the rest is decoded as MessagePack of that type. What decodes must encode,
// decode again to an equal value, and encode to the same bytes.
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
  auto value = tfplugin::DecodeMsgpack(input, type);
  if (!value) return 0;

  std::string bytes = tfplugin::EncodeMsgpack(*value, type);
  auto again = tfplugin::DecodeMsgpack(bytes, type);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *value);
  FUZZ_CHECK(tfplugin::EncodeMsgpack(*again, type) == bytes);
  return 0;
}
