#include "korvia2/describe.h"

#include <nlohmann/json.hpp>

#include "korvia2/attribute_docs.h"
#include "korvia2/kinds.h"
#include "korvia2/provider.h"
#include "tfplugin/schema.h"

namespace korvia2 {

namespace {

using DocFunc = std::string (*)(const std::string& type, const std::string& attribute);

// Whether a change of the attribute may be made in place: its field says so
// (a data source of a kind shows its resource type's answer).
bool ChangesInPlace(const std::string& type, const std::string& attribute) {
  std::vector<const Kind*> kinds = DeclaredKinds();
  for (const Kind* kind : ReadOnlyKinds()) kinds.push_back(kind);
  for (const Kind* kind : kinds) {
    if (kind->type != type) continue;
    const Field* f = kind->Find(attribute);
    return f != nullptr && f->inPlace;
  }
  return false;
}

nlohmann::json DescribeSchema(const std::string& type, const tfplugin::Schema& schema,
                              DocFunc doc) {
  nlohmann::json attributes = nlohmann::json::array();
  for (const tfplugin::Attribute& a : schema.attributes) {
    std::string text = doc(type, a.name);
    attributes.push_back({
        {"name", a.name},
        {"type", nlohmann::json::parse(tfplugin::TypeOf(a.kind).ToJSON())},
        {"required", a.required},
        {"optional", a.optional},
        {"computed", a.computed},
        {"sensitive", a.sensitive},
        {"write_only", a.writeOnly},
        {"force_new", a.MayRequireReplace()},
        {"updatable", ChangesInPlace(type, a.name)},
        {"description", a.description},
        {"doc", text.empty() ? a.description : text},
    });
  }
  return {{"attributes", std::move(attributes)}};
}

}  // namespace

std::string DescribeRegistries() {
  tfplugin::ProviderDefinition provider = Provider();
  nlohmann::json out = {{"resources", nlohmann::json::object()},
                        {"data_sources", nlohmann::json::object()}};
  for (const auto& [type, resource] : provider.resources) {
    out["resources"][type] =
        DescribeSchema(type, tfplugin::AnnouncedResourceSchema(resource), ResourceAttributeDoc);
  }
  for (const auto& [type, dataSource] : provider.dataSources) {
    out["data_sources"][type] = DescribeSchema(
        type, tfplugin::AnnouncedDataSourceSchema(dataSource), DataSourceAttributeDoc);
  }
  return out.dump(2) + "\n";
}

}  // namespace korvia2
