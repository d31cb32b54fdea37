// The input split at its first NUL into PLUGIN_MIN_PORT and PLUGIN_MAX_PORT;
// without a NUL the maximum is unset.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "tfplugin/serve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t nul = text.find('\0');
  std::string minPort = text.substr(0, nul);
  const char* maxPort = nullptr;
  std::string rest;
  if (nul != std::string::npos) {
    rest = text.substr(nul + 1);
    maxPort = rest.c_str();
  }
  auto range = tfplugin::ParsePortRange(minPort.c_str(), maxPort);
  if (!range) return 0;
  auto [lo, hi] = *range;
  FUZZ_CHECK((lo == 0 && hi == 0) || (1 <= lo && lo <= hi && hi <= 65535));
  return 0;
}
