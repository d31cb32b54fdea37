// The provider's registries as JSON: each resource type and data source with
// its attributes in order, for tools such as the docs generator.
#pragma once

#include <string>

namespace korvia2 {

// The option of the provider binary that prints DescribeRegistries().
inline constexpr const char* kDescribeOption = "--describe";

// {"resources": {TYPE: {"attributes": [ATTR...]}}, "data_sources": {...},
// "kinds": {TYPE: WORDS}}, each ATTR holding name, type (the protocol's JSON
// type encoding), required, optional, computed, sensitive, force_new,
// updatable, description (as announced) and doc (the documentation's text);
// each kind's WORDS its collection, server_type, word, plural, noun (as the
// pages call an object), title (as messages do), listing (the listing data
// source), whether it is a resource type, read only, or the runtime
// downtime, and its references: per attribute the kind it names (its own
// for templates) and, for a service's name, the attribute of the host.
std::string DescribeRegistries();

}  // namespace korvia2
