// The first byte picks one of the six record kinds ('0' host .. '5' user);
// the rest is a reply body whose results are read as records of that kind.
// Each record's text must read back to the same text, and records read
// straight from the reply must equal those read through the generic value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "apiclient/client.h"
#include "apiclient/records.h"
#include "fuzz_support.h"

namespace {

template <class Record>
void Check(std::string_view body, const apiclient::json::Value& results) {
  auto records = apiclient::ReadRecords<Record>(results);
  apiclient::RecordReader<Record> reader;
  auto envelope = apiclient::DecodeAPIResult(body, 200, "200 OK", &reader);
  FUZZ_CHECK(envelope.ok());
  auto streamed = reader.Finish(envelope->Results);
  FUZZ_CHECK(streamed.ok() == records.ok());
  if (!records) {
    FUZZ_CHECK(streamed.error().message() == records.error().message());
    return;
  }
  FUZZ_CHECK(streamed->size() == records->size());
  for (size_t i = 0; i < records->size(); ++i) {
    FUZZ_CHECK(apiclient::WriteRecord((*streamed)[i]) == apiclient::WriteRecord((*records)[i]));
  }
  for (const Record& record : *records) {
    std::string text = apiclient::WriteRecord(record);
    auto value = apiclient::json::Parse(text);
    FUZZ_CHECK(value.ok());
    auto again = apiclient::ReadRecords<Record>(apiclient::json::Value::Array{*value});
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again->size() == 1);
    FUZZ_CHECK(apiclient::WriteRecord(again->front()) == text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t kind = fuzz::Select(input, 6);
  auto result = apiclient::DecodeAPIResult(input, 200, "200 OK");
  if (!result) return 0;
  const apiclient::json::Value& results = result->Results;
  switch (kind) {
    case 0:
      Check<apiclient::HostStruct>(input, results);
      break;
    case 1:
      Check<apiclient::HostgroupStruct>(input, results);
      break;
    case 2:
      Check<apiclient::ServiceStruct>(input, results);
      break;
    case 3:
      Check<apiclient::CheckcommandStruct>(input, results);
      break;
    case 4:
      Check<apiclient::NotificationStruct>(input, results);
      break;
    default:
      Check<apiclient::UserStruct>(input, results);
      break;
  }
  return 0;
}
