#include "korvia2/describe/describe.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvia2/checks/relations.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/provider/provider.h"
#include "tfplugin/schema.h"

namespace korvia2 {

namespace {

// Whether a change of the attribute may be made in place: its field says so
// (a data source of a kind shows its resource type's answer).
bool ChangesInPlace(const std::string& type, const std::string& attribute) {
  const Kind* kind = KindOfType(type);
  const Field* f = kind != nullptr ? kind->Find(attribute) : nullptr;
  return f != nullptr && f->inPlace;
}

// A resource type written by hand (not a declared kind): an argument that
// never asks for a replacement changes in place.
bool HandWrittenChangesInPlace(const std::string& type, const tfplugin::Attribute& a) {
  return KindOfType(type) == nullptr && (a.required || a.optional) && !a.MayRequireReplace();
}

nlohmann::json DescribeSchema(const std::string& type, const tfplugin::Schema& schema,
                              bool resource) {
  nlohmann::json attributes = nlohmann::json::array();
  for (const tfplugin::Attribute& a : schema.attributes) {
    // As the schema announces it: the plain text where there is one.
    std::string announced = a.description.empty() ? a.markdownDescription : a.description;
    attributes.push_back({
        {"name", a.name},
        {"type", nlohmann::json::parse(tfplugin::TypeOf(a.kind).ToJSON())},
        {"required", a.required},
        {"optional", a.optional},
        {"computed", a.computed},
        {"sensitive", a.sensitive},
        {"write_only", a.writeOnly},
        {"force_new", a.MayRequireReplace()},
        {"updatable",
         ChangesInPlace(type, a.name) || (resource && HandWrittenChangesInPlace(type, a))},
        {"description", announced},
        {"doc", a.markdownDescription.empty() ? a.description : a.markdownDescription},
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
    bool isReadOnly = std::find(readOnly.begin(), readOnly.end(), kind) != readOnly.end();
    nlohmann::json references = nlohmann::json::array();
    for (const Link& l : LinksFrom(*kind)) {
      references.push_back({{"attribute", l.field->attr},
                            {"kind", l.to->type},
                            {"templates", l.templates()},
                            {"host_attribute", l.host != nullptr ? l.host->attr : ""}});
    }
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
        {"references", std::move(references)},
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
        DescribeSchema(type, tfplugin::AnnouncedResourceSchema(resource), true);
  }
  for (const auto& [type, dataSource] : provider.dataSources) {
    out["data_sources"][type] =
        DescribeSchema(type, tfplugin::AnnouncedDataSourceSchema(dataSource), false);
  }
  return out.dump(2) + "\n";
}

}  // namespace korvia2
