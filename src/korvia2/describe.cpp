/*
 * Gathers the provider's resources, data sources and kinds into one indented JSON text.
 * DescribeRegistries walks the two maps of the provider and hands each announced schema to
 * DescribeSchema, together with the function that looks up documentation for that sort of type.
 * The kinds' words come separately, from the kind lists rather than from the provider.
 */
#include "korvia2/describe.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvia2/attribute_docs.h"
#include "korvia2/kinds.h"
#include "korvia2/provider.h"
#include "tfplugin/schema.h"

namespace korvia2 {

namespace {

using DocFunc = std::string (*)(const std::string& type, const std::string& attribute);

// Attributes form an array, not an object, so they keep the schema's order; object keys would come
// out sorted.
nlohmann::json DescribeSchema(const std::string& type, const tfplugin::Schema& schema,
                              DocFunc doc) {
  nlohmann::json attributes = nlohmann::json::array();
  for (const tfplugin::Attribute& a : schema.attributes) {
    std::string text = doc(type, a.name);
    // ToJSON() gives text, so it is parsed first; pushed as it is, the type would appear as a
    // quoted string.
    attributes.push_back({
        {"name", a.name},
        {"type", nlohmann::json::parse(tfplugin::TypeOf(a.kind).ToJSON())},
        {"required", a.required},
        {"optional", a.optional},
        {"computed", a.computed},
        {"sensitive", a.sensitive},
        {"write_only", a.writeOnly},
        {"force_new", a.forceNew},
        {"updatable", a.updatable},
        {"description", a.description},
        {"doc", text.empty() ? a.description : text},
    });
  }
  return {{"attributes", std::move(attributes)}};
}

// Each kind's words and where it is registered: for the lists of the docs
// generator and the tests.
nlohmann::json DescribeKindWords() {
  nlohmann::json out = nlohmann::json::object();
  std::vector<const Kind*> readOnly = ReadOnlyKinds();
  for (const Kind* kind : AllKinds()) {
    // Compares addresses, so both lists must point at the same Kind objects.
    bool isReadOnly = std::find(readOnly.begin(), readOnly.end(), kind) != readOnly.end();
    out[kind->type] = {
        {"collection", kind->collection},
        {"server_type", kind->serverType},
        {"word", kind->word},
        {"plural", kind->Plural()},
        {"noun", kind->Noun()},
        {"title", kind->title},
        {"listing", kind->ListingType()},
        {"resource", !isReadOnly},
        {"read_only", isReadOnly},
        {"runtime", kind == &DowntimeKind()},
    };
  }
  return out;
}

}  // namespace

std::string DescribeRegistries() {
  tfplugin::ProviderDefinition provider = Provider();
  nlohmann::json out = {{"resources", nlohmann::json::object()},
                        {"data_sources", nlohmann::json::object()},
                        {"kinds", DescribeKindWords()}};
  for (const auto& [type, resource] : provider.resources) {
    out["resources"][type] =
        DescribeSchema(type, tfplugin::AnnouncedResourceSchema(resource), ResourceAttributeDoc);
  }
  for (const auto& [type, dataSource] : provider.dataSources) {
    out["data_sources"][type] = DescribeSchema(
        type, tfplugin::AnnouncedDataSourceSchema(dataSource), DataSourceAttributeDoc);
  }
  // dump() throws on a string that is not valid UTF-8, so names and descriptions must be.
  return out.dump(2) + "\n";
}

}  // namespace korvia2
