// The input as the provider's api_url setting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korvia2/provider/provider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  (void)korvia2::validateURL(text);
  return 0;
}
