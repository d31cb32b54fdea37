// Planning and applying updates through the provider service, on a small
// provider of its own: which attribute forces replacement under the
// provider's in-place predicate, when the plan check runs, and what an
// update records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tfplugin/dynamic_value.h"
#include "tfplugin/provider_service.h"
#include "tfplugin/resource_data.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tfplugin::AttrKind;
using tfplugin::Value;

struct Calls {
  std::vector<std::vector<std::string>> checks;  // the replacing attributes of each check
  std::vector<std::string> updates;              // prior size -> planned size
  bool failUpdate = false;
};

tfplugin::Attribute Attr(const char* name, bool updatable) {
  tfplugin::Attribute a;
  a.name = name;
  a.kind = AttrKind::String;
  a.required = true;
  a.forceNew = true;
  a.updatable = updatable;
  return a;
}

tfplugin::ProviderDefinition Definition(Calls* calls) {
  tfplugin::ProviderDefinition p;
  tfplugin::Attribute inPlace;
  inPlace.name = "in_place";
  inPlace.kind = AttrKind::Bool;
  inPlace.optional = true;
  inPlace.defaultFunc = [] { return std::optional<Value>(Value::Bool(true)); };
  tfplugin::Attribute url;
  url.name = "url";
  url.kind = AttrKind::String;
  url.optional = true;
  p.schema.attributes = {inPlace, url};
  p.configure = [](tfplugin::ResourceData& d) -> common::Result<tfplugin::Meta> {
    return tfplugin::Meta(d.GetBool("in_place"));
  };
  p.updateInPlace = [](const tfplugin::Meta& meta) { return std::any_cast<bool>(meta); };
  p.updateInPlaceFromConfig = [](const tfplugin::ResourceData& d) -> common::Result<bool> {
    if (d.value().attr("in_place").isUnknown()) return common::Error("in_place unknown", "Why.");
    return d.GetBool("in_place");
  };
  tfplugin::Resource r;
  r.schema.attributes = {Attr("name", false), Attr("size", true)};
  r.Create = [](tfplugin::ResourceData& d, const tfplugin::Meta&) -> common::MaybeError {
    d.SetId(d.GetString("name"));
    return std::nullopt;
  };
  r.Read = [](tfplugin::ResourceData&, const tfplugin::Meta&) -> common::MaybeError {
    return std::nullopt;
  };
  r.Delete = r.Read;
  r.Update = [calls](tfplugin::ResourceData& d, const tfplugin::Meta&) -> common::MaybeError {
    calls->updates.push_back(d.GetPriorString("size") + "->" + d.GetString("size"));
    if (!calls->failUpdate) return std::nullopt;
    d.Set("size", "half");  // what the server took before refusing
    return common::Error("refused", "the detail");
  };
  r.PlanCheck = [calls](tfplugin::ResourceData& d, const std::vector<std::string>& replacing,
                        const tfplugin::Meta&) {
    calls->checks.push_back(replacing);
    d.AddWarning(common::Error("replacing " + d.GetPriorString("name")));
  };
  p.resources.emplace("example_thing", std::move(r));
  return p;
}

class FrameworkUpdate : public ::testing::Test {
 protected:
  void Configure(bool inPlace) { Configure(Value::Bool(inPlace), Value::String("https://x/v1")); }
  void Configure(const Value& inPlace, const Value& url) {
    svc_ = std::make_unique<tfplugin::ProviderService>(Definition(&calls_));
    tfplugin::Schema providerSchema = Definition(&calls_).schema;
    tfplugin5::Configure::Request req;
    req.mutable_config()->set_msgpack(tfplugin::EncodeMsgpack(
        Value::Object({{"in_place", inPlace}, {"url", url}}), providerSchema.ObjectType()));
    tfplugin5::Configure::Response resp;
    svc_->Configure(nullptr, &req, &resp);
    ASSERT_EQ(resp.diagnostics_size(), 0);
  }

  Value Thing(const char* name, const char* size) const {
    return Value::Object({{"name", Value::String(name)},
                          {"size", Value::String(size)},
                          {"id", Value::String(name)}});
  }

  tfplugin5::PlanResourceChange::Response Plan(const Value& prior, const Value& proposed) {
    tfplugin5::PlanResourceChange::Request req;
    req.set_type_name("example_thing");
    req.mutable_prior_state()->set_msgpack(tfplugin::EncodeMsgpack(prior, type_));
    req.mutable_proposed_new_state()->set_msgpack(tfplugin::EncodeMsgpack(proposed, type_));
    req.mutable_config()->set_msgpack(tfplugin::EncodeMsgpack(proposed, type_));
    tfplugin5::PlanResourceChange::Response resp;
    svc_->PlanResourceChange(nullptr, &req, &resp);
    return resp;
  }

  static std::vector<std::string> Replaced(const tfplugin5::PlanResourceChange::Response& r) {
    std::vector<std::string> out;
    for (const auto& path : r.requires_replace()) out.push_back(path.steps(0).attribute_name());
    return out;
  }

  tfplugin5::ApplyResourceChange::Response Apply(const Value& prior, const Value& planned) {
    tfplugin5::ApplyResourceChange::Request req;
    req.set_type_name("example_thing");
    req.mutable_prior_state()->set_msgpack(tfplugin::EncodeMsgpack(prior, type_));
    req.mutable_planned_state()->set_msgpack(tfplugin::EncodeMsgpack(planned, type_));
    req.mutable_config()->set_msgpack(tfplugin::EncodeMsgpack(planned, type_));
    tfplugin5::ApplyResourceChange::Response resp;
    svc_->ApplyResourceChange(nullptr, &req, &resp);
    return resp;
  }

  Value NewState(const tfplugin5::ApplyResourceChange::Response& r) const {
    auto v = tfplugin::DecodeMsgpack(r.new_state().msgpack(), type_);
    return v ? *v : Value::Unknown();
  }

  Calls calls_;
  std::unique_ptr<tfplugin::ProviderService> svc_;
  tfplugin::Type type_ =
      tfplugin::AnnouncedResourceSchema(Definition(&calls_).resources.at("example_thing"))
          .ObjectType();
};

TEST_F(FrameworkUpdate, TheProviderPredicateDecidesAndTheCheckRunsOnReplacementsOnly) {
  Configure(false);
  auto off = Plan(Thing("a", "1"), Thing("a", "2"));
  EXPECT_THAT(Replaced(off), ElementsAre("size"));
  ASSERT_EQ(off.diagnostics_size(), 1);
  EXPECT_EQ(off.diagnostics(0).severity(), tfplugin5::Diagnostic::WARNING);
  EXPECT_EQ(off.diagnostics(0).summary(), "replacing a");
  EXPECT_THAT(calls_.checks, ElementsAre(ElementsAre("size")));

  // A destroy and a create are no replacement.
  calls_.checks.clear();
  EXPECT_EQ(Plan(Thing("a", "1"), Value::Null()).diagnostics_size(), 0);
  EXPECT_EQ(Plan(Value::Null(), Thing("a", "1")).diagnostics_size(), 0);
  EXPECT_THAT(calls_.checks, IsEmpty());

  Configure(true);
  auto on = Plan(Thing("a", "1"), Thing("a", "2"));
  EXPECT_THAT(Replaced(on), IsEmpty());
  EXPECT_EQ(on.diagnostics_size(), 0);
  EXPECT_THAT(Replaced(Plan(Thing("a", "1"), Thing("b", "2"))), ElementsAre("name"));
  EXPECT_THAT(calls_.checks, ElementsAre(ElementsAre("name")));
}

// A provider block with a value known only after apply: the plan follows
// the in-place setting as written, and fails where an unknown setting
// would decide between an update and a replacement.
TEST_F(FrameworkUpdate, AnUnknownConfigurationPlansWithTheSettingItGives) {
  struct Case {
    const char* name;
    Value inPlace;
    const char* newName;
    const char* newSize;
    std::vector<std::string> replaced;
    const char* error;  // summary, or "" for a plan
  };
  const std::vector<Case> cases = {
      {"written true", Value::Bool(true), "a", "2", {}, ""},
      {"written false", Value::Bool(false), "a", "2", {"size"}, ""},
      {"left out: the default", Value::Null(), "a", "2", {}, ""},
      {"unknown and deciding", Value::Unknown(), "a", "2", {}, "in_place unknown"},
      {"unknown, replaced either way", Value::Unknown(), "b", "2", {"name", "size"}, ""},
      {"unknown, nothing changed", Value::Unknown(), "a", "1", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(c.inPlace, Value::Unknown());
    auto plan = Plan(Thing("a", "1"), Thing(c.newName, c.newSize));
    if (*c.error != 0) {
      ASSERT_EQ(plan.diagnostics_size(), 1);
      EXPECT_EQ(plan.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
      EXPECT_EQ(plan.diagnostics(0).summary(), c.error);
      EXPECT_EQ(plan.diagnostics(0).detail(),
                "This change of `size` is made in place or by a replacement depending on it, so "
                "it cannot be planned yet. Why.");
      EXPECT_FALSE(plan.has_planned_state());
      continue;
    }
    EXPECT_EQ(plan.diagnostics_size(), 0);
    EXPECT_EQ(Replaced(plan), c.replaced);
  }
  // Nothing can be looked up without a server.
  EXPECT_THAT(calls_.checks, IsEmpty());
}

TEST_F(FrameworkUpdate, AnUpdateRecordsWhatTheCallbackLeftAlsoOnFailure) {
  Configure(true);
  auto done = Apply(Thing("a", "1"), Thing("a", "2"));
  EXPECT_EQ(done.diagnostics_size(), 0);
  EXPECT_EQ(NewState(done), Thing("a", "2"));

  calls_.failUpdate = true;
  auto refused = Apply(Thing("a", "1"), Thing("a", "2"));
  ASSERT_EQ(refused.diagnostics_size(), 1);
  EXPECT_EQ(refused.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
  EXPECT_EQ(refused.diagnostics(0).summary(), "refused");
  EXPECT_EQ(NewState(refused), Thing("a", "half"));
  EXPECT_THAT(calls_.updates, ElementsAre("1->2", "1->2"));

  // Nothing that means a change: no call.
  EXPECT_EQ(NewState(Apply(Thing("a", "1"), Thing("a", "1"))), Thing("a", "1"));
  EXPECT_EQ(calls_.updates.size(), 2u);
}

}  // namespace
