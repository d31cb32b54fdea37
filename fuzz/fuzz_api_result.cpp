// A reply body through the envelope decoder; the results it yields must
// survive being written and read again. The text is compared from the second
// writing on: the first may turn -0 into 0.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apiclient/client.h"
#include "apiclient/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto result = apiclient::DecodeAPIResult(body, 200, "200 OK");
  if (!result) return 0;
  FUZZ_CHECK(result->Code != 0);
  FUZZ_CHECK(!result->Status.empty());
  FUZZ_CHECK(result->ErrorString == result->Status);

  std::string text = apiclient::json::Write(result->Results);
  auto again = apiclient::json::Parse(text);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == result->Results);
  std::string second = apiclient::json::Write(*again);
  auto third = apiclient::json::Parse(second);
  FUZZ_CHECK(third.ok());
  FUZZ_CHECK(apiclient::json::Write(*third) == second);
  return 0;
}
