// Write-only attributes through the provider service, on a small provider of
// its own: announced as such, never planned, stored, refreshed or imported,
// readable by create and update from the apply's configuration, a change of
// them alone no change, refused for a client that does not take them; and
// the schema mistakes that keep a provider from starting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tfplugin/dynamic_value.h"
#include "tfplugin/plan.h"
#include "tfplugin/provider_service.h"
#include "tfplugin/resource_data.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using tfplugin::AttrKind;
using tfplugin::Value;

// Exactly one of required and optional is set, whatever the argument. Flags such as sensitive,
// writeOnly or computed keep their defaults here, so a caller that needs them sets them on the
// returned copy.
tfplugin::Attribute Attr(const char* name, bool required = false) {
  tfplugin::Attribute a;
  a.name = name;
  a.kind = AttrKind::String;
  a.required = required;
  a.optional = !required;
  return a;
}

// "name" replaces the object; "stored" and "version" change in place;
// "secret" is write-only with "stored" as its alternative, "token" without one.
tfplugin::Schema SecretSchema() {
  tfplugin::Attribute name = Attr("name", true);
  name.planModifiers.push_back(tfplugin::RequiresReplace());
  tfplugin::Attribute stored = Attr("stored");
  stored.sensitive = true;
  tfplugin::Attribute version = Attr("version");
  tfplugin::Attribute secret = Attr("secret");
  secret.writeOnly = true;
  secret.sensitive = true;
  // The alternative refers to another attribute of the same schema by its name; SchemaFaults
  // checks that the name exists and that its target is not write-only itself.
  secret.alternative = "stored";
  tfplugin::Attribute token = Attr("token");
  token.writeOnly = true;
  tfplugin::Schema s;
  // The order matters: the fault tests below reach "stored" as index 1 and "secret" as index 3, so
  // a new attribute belongs at the end or those indexes must move with it.
  s.attributes = {name, stored, version, secret, token};
  return s;
}

// A record that outlives the single calls: the create and update callback appends to it through a
// pointer, and a test reads it once the applies are done.
struct Calls {
  // What each create or update saw: the data's and the configuration's secret.
  std::vector<std::string> seen;
};

// The callbacks keep the pointer, so the Calls object must live as long as any definition or
// service that may still run them.
tfplugin::ProviderDefinition Definition(Calls* calls) {
  tfplugin::ProviderDefinition p;
  p.configure = [](tfplugin::ResourceData&) -> common::Result<tfplugin::Meta> {
    // The callbacks below ignore their meta argument, so a plain 0 is enough.
    return tfplugin::Meta(0);
  };
  // Each callback also sets the secret into the data, which must not be kept.
  auto write = [calls](tfplugin::ResourceData& d, const tfplugin::Meta&) -> common::MaybeError {
    // The same attribute is read from two places: the resource data, where the value must be
    // missing, and the apply's configuration, where it must be present.
    const Value& data = d.Get("secret");
    const Value& config = d.Config().attr("secret");
    // With no secret in the data and "s1" in the configuration, the entry reads "null|s1". Null is
    // spelled out so that it differs from an empty string, which would leave its half blank.
    calls->seen.push_back((data.isNull() ? std::string("null") : data.str()) + "|" +
                          (config.isNull() ? std::string("null") : config.str()));
    // The id is taken from the name, which is why the expected objects below carry "ann" in both.
    d.SetId(d.GetString("name"));
    d.Set("secret", "leaked");
    return std::nullopt;
  };
  auto read = [](tfplugin::ResourceData& d, const tfplugin::Meta&) -> common::MaybeError {
    // An import begins with an id and no name, so the name is filled in from the id; a refresh
    // already has one and keeps it.
    if (d.GetString("name").empty()) d.Set("name", d.Id());
    // Both write-only attributes are set, the one with an alternative and the one without, so that
    // a result of null proves the service dropped what the callback wrote.
    d.Set("secret", "leaked");
    d.Set("token", "leaked");
    return std::nullopt;
  };
  tfplugin::Resource r;
  r.schema = SecretSchema();
  // Create and update share one callback, so an entry in the record does not tell which of them
  // ran; the order of the applies does.
  r.Create = r.Update = write;
  r.Read = r.Import = read;
  r.Delete = [](tfplugin::ResourceData&, const tfplugin::Meta&) -> common::MaybeError {
    return std::nullopt;
  };
  p.resources.emplace("example_login", r);
  return p;
}

class WriteOnly : public ::testing::Test {
 protected:
  void SetUp() override {
    svc_ = std::make_unique<tfplugin::ProviderService>(Definition(&calls_));
    tfplugin5::Configure::Request req;
    // The provider block declares no attributes, so its configuration is an object without
    // members, encoded against a matching empty type.
    req.mutable_config()->set_msgpack(
        tfplugin::EncodeMsgpack(Value::Object({}), tfplugin::Type::Object({})));
    tfplugin5::Configure::Response resp;
    svc_->Configure(nullptr, &req, &resp);
    // A fatal assertion in SetUp also keeps the test body from running, so no test works with an
    // unconfigured service.
    ASSERT_EQ(resp.diagnostics_size(), 0);
  }

  // Builds a whole resource object with "stored" and "token" null. A test that needs a token sets
  // it afterwards; leaving out version or id makes them null too.
  static Value Login(Value secret, const char* version = nullptr, const char* id = nullptr) {
    // A null pointer becomes a null value, not an empty string; the two are different values to
    // the service.
    auto str = [](const char* s) { return s ? Value::String(s) : Value::Null(); };
    return Value::Object({{"name", Value::String("ann")},
                          {"stored", Value::Null()},
                          {"version", str(version)},
                          {"secret", std::move(secret)},
                          {"token", Value::Null()},
                          {"id", str(id)}});
  }

  std::string Pack(const Value& v) const { return tfplugin::EncodeMsgpack(v, type_); }
  Value Unpack(const tfplugin5::DynamicValue& dv) const {
    auto v = tfplugin::DecodeMsgpack(dv.msgpack(), type_);
    // The placeholder is a string rather than an object, so bytes that fail to decode show up as a
    // failed comparison instead of a read through an empty result.
    return v ? *v : Value::String("undecodable");
  }

  // One object serves as both the proposed state and the configuration, so for an existing
  // resource the caller has to put the prior id into it first. A null prior means a create.
  tfplugin5::PlanResourceChange::Response Plan(const Value& prior, const Value& config) {
    tfplugin5::PlanResourceChange::Request req;
    req.set_type_name("example_login");
    req.mutable_prior_state()->set_msgpack(Pack(prior));
    req.mutable_proposed_new_state()->set_msgpack(Pack(config));
    req.mutable_config()->set_msgpack(Pack(config));
    tfplugin5::PlanResourceChange::Response resp;
    svc_->PlanResourceChange(nullptr, &req, &resp);
    return resp;
  }

  // Unlike Plan, this takes the planned state and the configuration apart, because the write-only
  // value may stand in the configuration alone.
  tfplugin5::ApplyResourceChange::Response Apply(const Value& prior, const Value& planned,
                                                 const Value& config) {
    tfplugin5::ApplyResourceChange::Request req;
    req.set_type_name("example_login");
    req.mutable_prior_state()->set_msgpack(Pack(prior));
    req.mutable_planned_state()->set_msgpack(Pack(planned));
    req.mutable_config()->set_msgpack(Pack(config));
    tfplugin5::ApplyResourceChange::Response resp;
    svc_->ApplyResourceChange(nullptr, &req, &resp);
    return resp;
  }

  // Declared first so that it is constructed before the service that points to it and destroyed
  // after it.
  Calls calls_;
  std::unique_ptr<tfplugin::ProviderService> svc_;
  // The type comes from the announced schema rather than from SecretSchema, which declares no "id"
  // although the objects packed with this type have one.
  tfplugin::Type type_ =
      tfplugin::AnnouncedResourceSchema(Definition(&calls_).resources.at("example_login"))
          .ObjectType();
};

TEST_F(WriteOnly, TheSchemaAnnouncesWriteOnlyAttributesAsNeitherComputedNorStored) {
  tfplugin5::GetProviderSchema::Response resp;
  svc_->GetSchema(nullptr, nullptr, &resp);
  std::vector<std::string> writeOnly;
  for (const auto& a : resp.resource_schemas().at("example_login").block().attributes()) {
    if (!a.write_only()) continue;
    writeOnly.push_back(a.name());
    EXPECT_FALSE(a.computed()) << a.name();
    EXPECT_TRUE(a.optional()) << a.name();
  }
  // ElementsAre also fails on an extra name, so this shows that "name", "stored" and "version" are
  // not announced as write-only.
  EXPECT_THAT(writeOnly, ElementsAre("secret", "token"));
}

// The plan never holds the configured value, and a change of it alone
// plans the prior object as it is: no update, no replacement.
TEST_F(WriteOnly, APlanHoldsNullAndAChangeOfTheValueAloneIsNone) {
  struct Case {
    const char* name;
    Value prior;
    Value config;
    Value want;
  } cases[] = {
      {"create", Value::Null(), Login(Value::String("s1")), Login(Value::Null())},
      {"new value alone", Login(Value::Null(), "1", "ann"), Login(Value::String("s2"), "1"),
       Login(Value::Null(), "1", "ann")},
      {"new value and version", Login(Value::Null(), "1", "ann"), Login(Value::String("s2"), "2"),
       Login(Value::Null(), "2", "ann")},
      {"not known yet", Login(Value::Null(), "1", "ann"), Login(Value::Unknown(), "1"),
       Login(Value::Null(), "1", "ann")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value proposed = c.config;
    // An update keeps its id, so the proposal carries the prior one. In a create there is none to
    // copy and the id stays null.
    if (!c.prior.isNull()) proposed.setAttr("id", c.prior.attr("id"));
    auto resp = Plan(c.prior, proposed);
    EXPECT_EQ(resp.diagnostics_size(), 0);
    Value planned = Unpack(resp.planned_state());
    if (c.prior.isNull()) {
      // The id of a new object is not known until the apply. Once that is checked, it is set to
      // null so that the rest can be compared with an object from Login.
      EXPECT_TRUE(planned.attr("id").isUnknown());
      planned.setAttr("id", Value::Null());
    }
    EXPECT_EQ(planned, c.want);
    // No case changes "name", the one attribute that forces a replacement, so the list must stay
    // empty even where the secret differs.
    EXPECT_THAT(resp.requires_replace(), IsEmpty());
  }
}

TEST_F(WriteOnly, CreateAndUpdateReadTheValueFromTheConfigurationAndStoreNull) {
  // The planned object holds a null secret, as a real plan would, so "s1" can reach the callback
  // through the configuration only.
  auto created = Apply(Value::Null(), Login(Value::Null()), Login(Value::String("s1")));
  EXPECT_EQ(created.diagnostics_size(), 0);
  // The callback set the secret to "leaked" and the id to "ann"; the id must be kept and the
  // secret must come back null.
  EXPECT_EQ(Unpack(created.new_state()), Login(Value::Null(), nullptr, "ann"));

  // An update of the version alone hands the callback the value too.
  const Value prior = Login(Value::Null(), "1", "ann");
  auto updated = Apply(prior, Login(Value::Null(), "2", "ann"), Login(Value::String("s2"), "2"));
  EXPECT_EQ(updated.diagnostics_size(), 0);
  EXPECT_EQ(Unpack(updated.new_state()), Login(Value::Null(), "2", "ann"));

  // A plan that changes nothing calls nothing, whatever the value is now.
  auto same = Apply(prior, prior, Login(Value::String("s3"), "1"));
  EXPECT_EQ(same.diagnostics_size(), 0);
  EXPECT_EQ(Unpack(same.new_state()), prior);
  // Three applies leave two entries, so the third ran no callback. The "null" halves show that the
  // data held no secret in either call, while "s1" and "s2" came from the configuration.
  EXPECT_THAT(calls_.seen, ElementsAre("null|s1", "null|s2"));
}

// A refresh, an import and a stored state that holds a value (written by
// hand, say) all come out null for write-only attributes.
TEST_F(WriteOnly, ARefreshAnImportAndAnUpgradeHoldNull) {
  // One object is both the state to refresh and the result expected of all three calls, so
  // anything the read callback or the stored JSON adds makes a comparison fail.
  const Value want = Login(Value::Null(), nullptr, "ann");
  {
    tfplugin5::ReadResource::Request req;
    req.set_type_name("example_login");
    req.mutable_current_state()->set_msgpack(Pack(want));
    tfplugin5::ReadResource::Response resp;
    svc_->ReadResource(nullptr, &req, &resp);
    EXPECT_EQ(resp.diagnostics_size(), 0);
    EXPECT_EQ(Unpack(resp.new_state()), want) << "refresh";
  }
  {
    tfplugin5::ImportResourceState::Request req;
    req.set_type_name("example_login");
    // The id is all that an import is given; the callback derives the name from it, which
    // completes the expected object.
    req.set_id("ann");
    tfplugin5::ImportResourceState::Response resp;
    svc_->ImportResourceState(nullptr, &req, &resp);
    EXPECT_EQ(resp.diagnostics_size(), 0);
    // Fatal, because the next line reads element 0.
    ASSERT_EQ(resp.imported_resources_size(), 1);
    EXPECT_EQ(Unpack(resp.imported_resources(0).state()), want) << "import";
  }
  {
    tfplugin5::UpgradeResourceState::Request req;
    req.set_type_name("example_login");
    req.mutable_raw_state()->set_json(
        R"({"name":"ann","stored":null,"version":null,"secret":"s1","token":"t","id":"ann"})");
    tfplugin5::UpgradeResourceState::Response resp;
    svc_->UpgradeResourceState(nullptr, &req, &resp);
    EXPECT_EQ(resp.diagnostics_size(), 0);
    EXPECT_EQ(Unpack(resp.upgraded_state()), want) << "upgrade";
  }
}

TEST_F(WriteOnly, AClientThatTakesNoWriteOnlyAttributesIsRefusedASetOne) {
  // An unknown value is let through since it may still turn out to be null, whereas an empty
  // string counts as set and is refused.
  struct Case {
    const char* name;
    bool allowed;
    Value secret, token;
    std::vector<std::string> refused;  // attributes
  } cases[] = {
      {"allowed", true, Value::String("s"), Value::String("t"), {}},
      {"not allowed, both set", false, Value::String("s"), Value::String("t"), {"secret", "token"}},
      {"not allowed, none set", false, Value::Null(), Value::Null(), {}},
      {"not allowed, not known yet", false, Value::Unknown(), Value::Null(), {}},
      {"not allowed, empty", false, Value::String(""), Value::Null(), {"secret"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value config = Login(c.secret);
    config.setAttr("token", c.token);
    tfplugin5::ValidateResourceTypeConfig::Request req;
    req.set_type_name("example_login");
    req.mutable_config()->set_msgpack(Pack(config));
    req.mutable_client_capabilities()->set_write_only_attributes_allowed(c.allowed);
    tfplugin5::ValidateResourceTypeConfig::Response resp;
    svc_->ValidateResourceTypeConfig(nullptr, &req, &resp);
    std::vector<std::string> refused;
    for (const auto& d : resp.diagnostics()) {
      EXPECT_EQ(d.severity(), tfplugin5::Diagnostic::ERROR);
      // Fatal, because the next line reads step 0 of the path.
      ASSERT_EQ(d.attribute().steps_size(), 1);
      std::string attr = d.attribute().steps(0).attribute_name();
      refused.push_back(attr);
      EXPECT_EQ(d.summary(), "Write-only attribute \"" + attr + "\" not supported");
      // The check after this one looks for the value together with its quotes: a bare s occurs in
      // ordinary words such as "stored" and would match by chance.
      EXPECT_THAT(d.detail(), HasSubstr("1.11"));
      // The value itself never appears.
      EXPECT_THAT(d.detail(), ::testing::Not(HasSubstr("\"s\"")));
      // Advice on what to set instead is expected just for the attribute that names an
      // alternative; "token" has none.
      if (attr == "secret") {
        EXPECT_THAT(d.detail(), HasSubstr("Set \"stored\" instead"));
      } else {
        EXPECT_THAT(d.detail(), ::testing::Not(HasSubstr("instead")));
      }
    }
    // Comparing whole lists checks the order and the number too: one diagnostic for each refused
    // attribute, in schema order, and none when the client allows them.
    EXPECT_EQ(refused, c.refused);
  }
}

// Each case makes one change to a fresh definition and compares the complete list of faults. The
// "sound" case shows that the unchanged definition has none, so whatever a case reports comes from
// its change.
TEST(WriteOnlySchema, AttributesThatCannotBeWriteOnlyAreFaultsOfTheProvider) {
  using Change = std::function<void(tfplugin::ProviderDefinition&)>;
  // Returns a reference into the definition passed in, so an assignment to the result changes that
  // definition and not a copy.
  auto secret = [](tfplugin::ProviderDefinition& p) -> tfplugin::Attribute& {
    return p.resources.at("example_login").schema.attributes[3];
  };
  struct Case {
    const char* name;
    Change change;
    std::vector<std::string> faults;
  } cases[] = {
      {"sound", [](tfplugin::ProviderDefinition&) {}, {}},
      {"computed",
       [&](tfplugin::ProviderDefinition& p) { secret(p).computed = true; },
       {"resource example_login: attribute \"secret\" is write-only and cannot be computed"}},
      {"fixed default",
       [&](tfplugin::ProviderDefinition& p) { secret(p).defaultValue = Value::String("x"); },
       {"resource example_login: attribute \"secret\" is write-only and cannot have a default"}},
      {"default function",
       [&](tfplugin::ProviderDefinition& p) {
         // A default function is refused for being there, with the same message as a fixed
         // default; what it would return plays no part in the expected fault.
         secret(p).defaultFunc = tfplugin::EnvDefaultFunc("KORVIA2_NOT_SET", "x");
       },
       {"resource example_login: attribute \"secret\" is write-only and cannot have a default"}},
      {"forces a replacement",
       [&](tfplugin::ProviderDefinition& p) {
         secret(p).planModifiers.push_back(tfplugin::RequiresReplace());
       },
       {"resource example_login: attribute \"secret\" is write-only and cannot force a "
        "replacement (no value is stored)"}},
      {"missing alternative",
       [&](tfplugin::ProviderDefinition& p) { secret(p).alternative = "stroed"; },
       {"resource example_login: attribute \"secret\" names the alternative \"stroed\", which "
        "the schema lacks"}},
      {"write-only alternative",
       [&](tfplugin::ProviderDefinition& p) { secret(p).alternative = "token"; },
       {"resource example_login: attribute \"secret\" names the alternative \"token\", which is "
        "write-only too"}},
      {"alternative of a stored attribute",
       [](tfplugin::ProviderDefinition& p) {
         // "version" exists and is not write-only, so the target is acceptable and the one fault
         // left is that "stored" itself is not write-only.
         p.resources.at("example_login").schema.attributes[1].alternative = "version";
       },
       {"resource example_login: attribute \"stored\" names an alternative but is not "
        "write-only"}},
      {"in a data source and the provider block",
       [&](tfplugin::ProviderDefinition& p) {
         tfplugin::DataSource ds;
         ds.schema.attributes = {secret(p)};
         // The new schema holds this attribute alone, so its alternative "stored" would be
         // reported as lacking on top of the expected fault. The attribute is a copy, so clearing
         // it leaves the resource's own as it was.
         ds.schema.attributes[0].alternative.clear();
         p.dataSources.emplace("example_login", ds);
         // The data source was copied into the map, so the local one can still supply the
         // attribute for the provider block. The provider's fault is expected ahead of the data
         // source's, although it is added last.
         p.schema.attributes = {ds.schema.attributes[0]};
       },
       {"provider: attribute \"secret\" is write-only, which only resource types allow",
        "data source example_login: attribute \"secret\" is write-only, which only resource "
        "types allow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed to build the definition; no callback runs here, so it stays empty.
    Calls calls;
    tfplugin::ProviderDefinition p = Definition(&calls);
    c.change(p);
    EXPECT_EQ(tfplugin::SchemaFaults(p), c.faults);
  }
}

}  // namespace
