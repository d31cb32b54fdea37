// The first byte picks a resource type ('0' host .. '5' user, then the other
// declared kinds, then the read-only kinds' data sources); the rest is the attributes of a server
// record as JSON. The full read of import and data sources either fails with an error or gives a
// wholly known state whose ID is the one it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/json.h"
#include "fuzz_support.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/downtime_reader.h"
#include "korvia2/resource/reader.h"
#include "tfplugin/resource_data.h"

namespace {

using Fill = std::function<common::MaybeError(tfplugin::ResourceData&, const korvia2::ReadFor&,
                                              const std::string&, const apiclient::json::Value&)>;

struct Target {
  std::string type;
  std::string id;
  Fill fill;  // empty: the kind's declaration reads it
};

// The kinds with their full reads: the declared ones from the registry, the
// others by hand. The first six keep the corpus's first bytes.
std::vector<Target> Targets() {
  std::vector<Target> out = {
      {"korvia2_host", "web01", {}},
      {"korvia2_hostgroup", "linux", {}},
      {"korvia2_service", "web01!ping", {}},
      {"korvia2_checkcommand", "my-ping", {}},
      {"korvia2_notification", "web01!ping!web01-ping", {}},
      {"korvia2_user", "ops", {}},
      // Composed names, so that a record can make them up.
      {"korvia2_dependency", "web01!ping!uplink", {}},
      {"korvia2_scheduleddowntime", "web01!backup", {}},
  };
  std::vector<const korvia2::Kind*> kinds = korvia2::DeclaredKinds();
  for (const korvia2::Kind* kind : korvia2::ReadOnlyKinds()) kinds.push_back(kind);
  for (const korvia2::Kind* kind : kinds) {
    auto listed =
        std::find_if(out.begin(), out.end(), [&](const Target& t) { return t.type == kind->type; });
    if (listed == out.end()) listed = out.insert(out.end(), {kind->type, "fuzzed", {}});
    listed->fill = [kind](tfplugin::ResourceData& d, const korvia2::ReadFor& why,
                          const std::string& id, const apiclient::json::Value& attrs) {
      return korvia2::FillFromRecord(*kind, d, why, id, attrs);
    };
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::vector<Target> targets = Targets();
  unsigned pick = static_cast<unsigned>(data[0] - '0');
  if (pick >= targets.size()) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto attrs = apiclient::json::Parse(text);
  if (!attrs || !attrs->isObject()) return 0;

  static const auto provider = korvia2::Provider();
  const Target& kind = targets[pick];
  // A read-only kind has its data source alone.
  auto resource = provider.resources.find(kind.type);
  tfplugin::Schema schema =
      resource != provider.resources.end()
          ? tfplugin::AnnouncedResourceSchema(resource->second)
          : tfplugin::AnnouncedDataSourceSchema(provider.dataSources.at(kind.type));
  tfplugin::ResourceData d(schema, tfplugin::NullObject(schema.ObjectType()));
  common::MaybeError err =
      kind.fill(d, korvia2::ReadFor{korvia2::ReadMode::Import, kind.type}, kind.id, *attrs);
  if (err) {
    FUZZ_CHECK(!err->message().empty());
    return 0;
  }
  FUZZ_CHECK(d.Id() == kind.id);
  FUZZ_CHECK(d.value().isWhollyKnown());
  return 0;
}
