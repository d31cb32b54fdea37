// The first byte picks one of the six resource types ('0' host .. '5' user);
// the rest is the attributes of a server record as JSON. The full read of
// import and data sources either fails with an error or gives a wholly known
// state whose ID is the one it was given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "apiclient/json.h"
#include "fuzz_support.h"
#include "korvia2/full_read.h"
#include "tfplugin/resource_data.h"

namespace {

using FillFunc = common::MaybeError (*)(tfplugin::ResourceData&, const korvia2::ReadFor&,
                                        const std::string&, const apiclient::json::Value&);

struct Kind {
  const char* type;
  const char* id;
  FillFunc fill;
};

const Kind kKinds[] = {
    {"korvia2_host", "web01", korvia2::FillHost},
    {"korvia2_hostgroup", "linux", korvia2::FillHostgroup},
    {"korvia2_service", "web01!ping", korvia2::FillService},
    {"korvia2_checkcommand", "my-ping", korvia2::FillCheckcommand},
    {"korvia2_notification", "web01!ping!web01-ping", korvia2::FillNotification},
    {"korvia2_user", "ops", korvia2::FillUser},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  unsigned pick = static_cast<unsigned>(data[0] - '0');
  if (pick >= 6) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto attrs = apiclient::json::Parse(text);
  if (!attrs || !attrs->isObject()) return 0;

  static const auto resources = korvia2::Provider().resources;
  const Kind& kind = kKinds[pick];
  tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resources.at(kind.type));
  tfplugin::ResourceData d(schema, tfplugin::NullObject(schema.ObjectType()));
  common::MaybeError err = kind.fill(d, korvia2::ReadFor{"import", kind.type}, kind.id, *attrs);
  if (err) {
    FUZZ_CHECK(!err->message().empty());
    return 0;
  }
  FUZZ_CHECK(d.Id() == kind.id);
  FUZZ_CHECK(d.value().isWhollyKnown());
  return 0;
}
