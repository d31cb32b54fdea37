// Helpers shared by the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "korvia2/provider/provider.h"
#include "korvia2/resource/resources.h"
#include "tfplugin/schema.h"

namespace fuzz {

// Aborts with a message when a property does not hold.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

// The object types of the six resource schemas and of the provider schema,
// in this order: host, hostgroup, service, checkcommand, notification, user, provider.
inline const std::vector<tfplugin::Type>& SchemaTypes() {
  static const std::vector<tfplugin::Type> types = [] {
    std::vector<tfplugin::Type> t;
    std::map<std::string, tfplugin::Resource> registry = korvia2::ResourceRegistry();
    for (const char* type : {"korvia2_host", "korvia2_hostgroup", "korvia2_service",
                             "korvia2_checkcommand", "korvia2_notification", "korvia2_user"}) {
      t.push_back(tfplugin::AnnouncedResourceSchema(registry.at(type)).ObjectType());
    }
    t.push_back(korvia2::Provider().schema.ObjectType());
    return t;
  }();
  return types;
}

// Chooses one of `count` cases from the first byte; '0', '1', ... pick 0, 1, ...
// so that text seeds stay readable. Removes that byte from `data`.
inline size_t Select(std::string_view& data, size_t count) {
  if (data.empty()) return 0;
  unsigned char b = static_cast<unsigned char>(data.front());
  data.remove_prefix(1);
  return static_cast<unsigned char>(b - '0') % count;
}

}  // namespace fuzz
