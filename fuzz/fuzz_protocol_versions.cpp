// The input as the host's PLUGIN_PROTOCOL_VERSIONS list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "tfplugin/serve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  int version = tfplugin::NegotiateProtocol(text.c_str());
  FUZZ_CHECK(version == 5 || version == 6);  // the protocol majors that exist
  return 0;
}
