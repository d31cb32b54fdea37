/*
 * Builds the map from data source names to their schemas and Read callbacks. The sources for
 * single objects start from a resource schema, which LookupSchema reduces to look-up keys and
 * computed attributes; their Read then fetches the object the keys name. Listings have a small
 * schema of their own and return the names the server gives for a filter. DataSourceRegistry joins
 * the downtime and template sources with a look-up and a listing for each declared or read-only
 * kind.
 */
#include "korvia2/resource/data_sources.h"

#include <set>
#include <string_view>
#include <vector>

#include "korvia2/checks/relations.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/downtime_reader.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/reader.h"
#include "korvia2/resource/replacement_policy.h"
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/resources.h"

namespace korvia2 {

namespace {

using tfplugin::AttrKind;

// The resource type's attributes, with the look-up keys kept as `required`
// or `optional` and every other attribute computed. The keys name the
// object in the request path, so they refuse what names none; an optional
// one may be left empty.
tfplugin::Schema LookupSchema(const tfplugin::Resource& resource,
                              const std::set<std::string>& required,
                              const std::set<std::string>& optional = {}) {
  // Starting from the resource's attributes keeps names and value kinds the same in both schemas.
  // A key that matches no attribute adds nothing.
  tfplugin::Schema s;
  for (tfplugin::Attribute a : resource.schema.attributes) {
    a = NeverReplaced(std::move(a));
    a.required = required.count(a.name) > 0;
    a.optional = optional.count(a.name) > 0;
    a.computed = !a.required && !a.optional;
    // Defaults and checks serve values written for a resource, while here the server supplies all
    // but the keys. They are cleared before NamingObject runs, so that whatever it sets on a key
    // is kept.
    a.defaultValue.reset();
    a.defaultFunc = nullptr;
    a.validate = nullptr;
    // Copied out first because `a` is moved in the same call, and C++ does not fix which argument
    // is set up first.
    bool emptyMeansNone = a.optional;
    if (!a.computed) a = NamingObject(std::move(a), emptyMeansNone);
    s.attributes.push_back(std::move(a));
  }
  return s;
}

common::MaybeError dataSourceKorvia2DowntimeRead(tfplugin::ResourceData& d,
                                                 apiclient::Server& server) {
  return FullReadDowntime(d, server, {ReadMode::DataSource, "korvia2_downtime"},
                          d.GetString("name"));
}

// The downtime's data source, read by its name.
tfplugin::DataSource DowntimeLookup() {
  tfplugin::DataSource ds;
  ds.schema = LookupSchema(resourceKorvia2Downtime(), {"name"});
  // The schema comes from the resource, whose texts speak of scheduling a downtime; these speak of
  // reading one.
  for (tfplugin::Attribute& a : ds.schema.attributes) {
    a.markdownDescription = DowntimeReadDoc(a.name);
  }
  ds.idMarkdownDescription = DowntimeReadDoc(tfplugin::kIdAttribute);
  ds.Read = WithServer(dataSourceKorvia2DowntimeRead);
  return ds;
}

// A listing of the kind's objects: `filter` passed to the server, `names`
// the objects' names.
tfplugin::DataSource Listing(const Kind& kind) {
  std::string plural = kind.Plural();
  tfplugin::DataSource ds;
  tfplugin::Attribute filter;
  filter.name = "filter";
  filter.kind = AttrKind::String;
  filter.optional = true;
  filter.description = "A filter expression of the server selecting the " + plural +
                       " to list; all of them when left out.";
  filter.markdownDescription =
      "A filter expression of the server, sent as the listing's `filter` query parameter; the "
      "object is `" +
      FilterVariable(kind) + "`, for example " + kind.filterExample + ". Left out, every " +
      kind.word + " is listed.";
  tfplugin::Attribute names;
  names.name = "names";
  names.kind = AttrKind::ListOfString;
  names.computed = true;
  names.description = "The names of the " + plural + ", in the server's order.";
  ds.schema.attributes = {filter, names};
  ds.idMarkdownDescription =
      "`" + kind.collection + "`, followed by `?filter=` and the filter when one is given.";
  // The collection name is copied into the callback, which therefore does not need `kind` after
  // this function returns.
  ds.Read = [collection = kind.collection](tfplugin::ResourceData& d,
                                           const tfplugin::Meta& meta) -> common::MaybeError {
    auto server = ServerOf(meta);
    if (!server) return server.error();
    std::string expression = d.GetString("filter");
    auto listed = (*server)->ListObjectNames(collection, expression);
    if (!listed) {
      return common::Error("Cannot list " + collection + ": " + listed.error().message(),
                           listed.error().detail());
    }
    d.Set("names", *listed);
    // The filter is part of the ID, so listings of one collection with different filters get
    // different IDs. A failed listing has returned earlier, with neither the names nor the ID set.
    d.SetId(expression.empty() ? collection : collection + "?filter=" + expression);
    return std::nullopt;
  };
  return ds;
}

// A declared kind's object data source: looked up by its identity
// attributes, read by the one reader.
tfplugin::DataSource KindLookup(const Kind& kind) {
  std::vector<std::string> keys = kind.IdentityAttrs(), optional = kind.NamingAttrs();
  tfplugin::Resource resource;
  // Nothing that a read never fills.
  tfplugin::Schema full = KindSchema(kind);
  for (const tfplugin::Attribute& a : full.attributes) {
    const Field* f = kind.Find(a.name);
    if (f == nullptr || (!f->hidden && !f->writeOnly)) resource.schema.attributes.push_back(a);
  }
  tfplugin::DataSource ds;
  ds.schema =
      LookupSchema(resource, {keys.begin(), keys.end()}, {optional.begin(), optional.end()});
  for (tfplugin::Attribute& a : ds.schema.attributes)
    a.markdownDescription = kind.Find(a.name)->readDoc;
  ds.idMarkdownDescription = kind.idReadDoc;
  // Holds `kind` by reference, unlike the callback in Listing, so the Kind must live as long as
  // the data source. The ID is worked out at each read from the data's current values.
  ds.Read = [&kind](tfplugin::ResourceData& d, const tfplugin::Meta& meta) -> common::MaybeError {
    auto server = ServerOf(meta);
    if (!server) return server.error();
    return ReadKind(kind, d, **server, {ReadMode::DataSource, kind.type}, KindId(kind, d));
  };
  return ds;
}

}  // namespace

std::map<std::string, tfplugin::DataSource> DataSourceRegistry() {
  std::map<std::string, tfplugin::DataSource> registry = {
      // Hand-written: a downtime is a runtime object that an action makes.
      {"korvia2_downtime", DowntimeLookup()},
      {DowntimeKind().ListingType(), Listing(DowntimeKind())},
  };
  // Neither merge nor emplace replaces an entry that exists, so the order sets precedence:
  // downtimes, templates, declared kinds, then read-only kinds.
  registry.merge(TemplateDataSources());
  std::vector<const Kind*> kinds = DeclaredKinds();
  for (const Kind* kind : ReadOnlyKinds()) kinds.push_back(kind);
  for (const Kind* kind : kinds) {
    registry.emplace(kind->type, KindLookup(*kind));
    registry.emplace(kind->ListingType(), Listing(*kind));
  }
  return registry;
}

}  // namespace korvia2
