// The declared kinds against what is built from them and against the fake
// server's model, so that neither can silently lack a kind or an attribute.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "apiclient/json.h"
#include "korvia2/checks/relations.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/provider/provider.h"
#include "korvia2/resource/data_sources.h"
#include "korvia2/resource/replacement_policy.h"
#include "korvia2/resource/resources.h"
#include "support/fake_server.h"
#include "unit/fake_server_fixture.h"

namespace {

using apiclient::json::Value;

class KindsOnTheFakeServer : public fixture::WithFakeServer<> {};

TEST_F(KindsOnTheFakeServer, TheModelHoldsEveryDeclaredKindAndServerKey) {
  auto model = apiclient::json::Parse(fake_->modelJson());
  ASSERT_TRUE(model.ok());
  const Value* kinds = model->find("kinds");
  const Value* attrs = model->find("attrs");
  ASSERT_TRUE(kinds != nullptr && attrs != nullptr);
  Value described = korvia2::DescribeKinds();
  for (const Value& kind : described.asArray()) {
    std::string collection = kind.find("collection")->asString();
    SCOPED_TRACE(collection);
    const Value* type = kinds->find(collection);
    ASSERT_NE(type, nullptr) << "the fake server has no collection " << collection;
    EXPECT_EQ(type->asString(), kind.find("server_type")->asString());
    const Value* known = attrs->find(collection);
    ASSERT_NE(known, nullptr);
    std::set<std::string> keys;
    for (const Value& k : known->asArray()) keys.insert(k.asString());
    for (const Value& field : kind.find("fields")->asArray()) {
      if (field.find("role")->asString() == "identity") continue;
      // Terraform's alone: neither sent nor read.
      if (!field.find("sent")->asBool() && field.find("hidden")->asBool()) continue;
      std::string key = field.find("server_key")->asString();
      // A part of the object's name, which no body sends as an attribute.
      if (key == "name") continue;
      EXPECT_TRUE(keys.count(key) > 0)
          << "the fake server does not know " << collection << "." << key;
    }
  }
}

// What refers to what, as the fields declare it, is what the fake server
// treats so on a delete: neither can lack a reference the other has.
TEST(Kinds, TheDeclaredReferencesAreTheFakeServersModel) {
  auto fake = testsupport::FakeServer::Start();
  auto model = apiclient::json::Parse(fake->modelJson());
  ASSERT_TRUE(model.ok());
  const Value* references = model->find("references");
  ASSERT_TRUE(references != nullptr && references->isArray());
  // "used <- user.attribute", a service's as "user.host+attribute".
  std::set<std::string> modelled, declared;
  for (const Value& r : references->asArray()) {
    const auto& e = r.asArray();
    std::string attribute = e[2].isString()
                                ? e[2].asString()
                                : e[2].asArray()[0].asString() + "+" + e[2].asArray()[1].asString();
    modelled.insert(e[0].asString() + " <- " + e[1].asString() + "." + attribute);
  }
  // A runtime downtime's parent and zone, which the server sets itself.
  modelled.erase("downtimes <- downtimes.parent");
  modelled.erase("zones <- downtimes.zone");
  for (const korvia2::Kind* kind : korvia2::AllKinds()) {
    for (const korvia2::Link& l : korvia2::LinksFrom(*kind)) {
      if (l.templates()) continue;
      std::string attribute =
          (l.host != nullptr ? l.host->serverKey + "+" : std::string()) + l.field->serverKey;
      declared.insert(l.to->collection + " <- " + kind->collection + "." + attribute);
    }
  }
  EXPECT_EQ(declared, modelled);
}

// Each declaration gives a resource type with its attributes in order, an
// object data source and a listing.
TEST(Kinds, EachDeclarationIsRegisteredWithItsSchemaAndDataSources) {
  auto resources = korvia2::ResourceRegistry();
  auto dataSources = korvia2::DataSourceRegistry();
  for (const korvia2::Kind* kind : korvia2::DeclaredKinds()) {
    SCOPED_TRACE(kind->type);
    ASSERT_EQ(resources.count(kind->type), 1u);
    const tfplugin::Resource& r = resources.at(kind->type);
    EXPECT_TRUE(r.Create && r.Read && r.Delete && r.Import);
    ASSERT_EQ(r.schema.attributes.size(), kind->fields.size());
    for (size_t i = 0; i < kind->fields.size(); ++i) {
      const korvia2::Field& f = kind->fields[i];
      const tfplugin::Attribute& a = r.schema.attributes[i];
      EXPECT_EQ(a.name, f.attr);
      EXPECT_EQ(a.kind, f.kind);
      EXPECT_EQ(a.required, f.role != korvia2::Role::Optional);
      // A change replaces the object unless it is always made in place, and
      // one of a field made in place replaces it unless update_in_place is
      // on; an attribute beyond the kind's first set is computed too.
      bool always = f.modifiable || f.writeOnly;
      EXPECT_EQ(a.MayRequireReplace(), !always);
      EXPECT_EQ(korvia2::FollowsUpdateInPlace(a), f.inPlace && !always);
      EXPECT_EQ(a.writeOnly, f.writeOnly);
      EXPECT_EQ(a.sensitive, f.sensitive);
      EXPECT_EQ(a.computed, f.sentOnlyWhenSet);
      // An identity or another part of the name refuses a name that
      // addresses no object, and numbers one the server cannot hold; other
      // attributes check only what they state.
      bool numbers = f.kind == tfplugin::AttrKind::Number || f.kind == tfplugin::AttrKind::Dynamic;
      EXPECT_EQ(a.validate != nullptr,
                f.role == korvia2::Role::Identity || f.naming || numbers || f.validate != nullptr);
    }
    EXPECT_EQ(dataSources.count(kind->type), 1u);
    EXPECT_EQ(dataSources.count(kind->ListingType()), 1u);
  }
}

// A kind the API cannot create gives its data sources and no resource type.
TEST(Kinds, AReadOnlyKindHasDataSourcesAndNoResource) {
  auto resources = korvia2::ResourceRegistry();
  auto dataSources = korvia2::DataSourceRegistry();
  for (const korvia2::Kind* kind : korvia2::ReadOnlyKinds()) {
    SCOPED_TRACE(kind->type);
    EXPECT_EQ(resources.count(kind->type), 0u);
    ASSERT_EQ(dataSources.count(kind->type), 1u);
    EXPECT_EQ(dataSources.count(kind->ListingType()), 1u);
    const tfplugin::Schema& s = dataSources.at(kind->type).schema;
    for (const korvia2::Field& f : kind->fields) {
      const tfplugin::Attribute* a = s.Find(f.attr);
      ASSERT_NE(a, nullptr) << f.attr;
      EXPECT_EQ(a->required, f.role == korvia2::Role::Identity) << f.attr;
      EXPECT_EQ(a->computed, f.role != korvia2::Role::Identity) << f.attr;
    }
  }
}

// The plugin refuses to start with a fault in its schemas.
TEST(Kinds, TheProvidersSchemasHaveNoFaults) {
  EXPECT_THAT(tfplugin::SchemaFaults(korvia2::Provider()), ::testing::IsEmpty());
}

}  // namespace
