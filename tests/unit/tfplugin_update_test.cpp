// Planning and applying updates through the provider service, on a small
// provider of its own: which attribute forces replacement under the plan
// modifiers the provider gives it, when the plan check runs, and what an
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

// What the callbacks saw, in call order. The fixture owns it and the callbacks write through a
// pointer, so the records last across a reconfiguration until a test clears them.
struct Calls {
  // Each check: its action, then the planned name, the prior name and the
  // replacing attributes.
  std::vector<std::string> checks;
  // One entry for each call of PlanCheckUpdate, as prior size -> planned size.
  std::vector<std::string> updateChecks;
  std::vector<std::string> updates;  // prior size -> planned size
  // Makes the Update callback store a partial result and then return an error.
  bool failUpdate = false;
};

// A change replaces the thing unless the provider's in_place is on: its
// meta once configured, else the block as far as it is known.
common::Result<bool> ReplacedUnlessInPlace(const tfplugin::ReplaceRequest& request) {
  const tfplugin::ProviderState& provider = request.provider;
  // The configure callback stores a bool as the meta, and the cast relies on that type: it throws
  // for any other. A meta of true means in place, hence the negation.
  if (provider.meta != nullptr) return !std::any_cast<bool>(*provider.meta);
  if (provider.config == nullptr) return true;
  // Must come before GetBool, since an unknown setting has no value to decide by. Only in_place
  // matters here: an unknown url beside a known in_place still gives an answer.
  if (provider.config->value().attr("in_place").isUnknown()) {
    // The plan adds this detail to the end of its own explanation, which is why the expected text
    // in the unknown-configuration test ends in "Why.".
    return common::Error("in_place unknown", "Why.");
  }
  return !provider.config->GetBool("in_place");
}

// An attribute that is not updatable forces a replacement on every change; an updatable one leaves
// the choice to ReplacedUnlessInPlace.
tfplugin::Attribute Attr(const char* name, bool updatable) {
  tfplugin::Attribute a;
  a.name = name;
  a.kind = AttrKind::String;
  a.required = true;
  a.planModifiers.push_back(updatable ? tfplugin::RequiresReplaceIf(ReplacedUnlessInPlace, "")
                                      : tfplugin::RequiresReplace());
  return a;
}

// Also called only to read a schema, in which case no callback runs and the pointer is merely
// stored. A service built from the result needs the Calls to stay alive.
tfplugin::ProviderDefinition Definition(Calls* calls) {
  tfplugin::ProviderDefinition p;
  tfplugin::Attribute inPlace;
  inPlace.name = "in_place";
  inPlace.kind = AttrKind::Bool;
  inPlace.optional = true;
  // A block that leaves in_place out counts as true, so a change of size is then an update.
  inPlace.defaultFunc = [] { return std::optional<Value>(Value::Bool(true)); };
  tfplugin::Attribute url;
  url.name = "url";
  url.kind = AttrKind::String;
  url.optional = true;
  p.schema.attributes = {inPlace, url};
  // The meta is the bare in_place value, the type ReplacedUnlessInPlace casts back to.
  p.configure = [](tfplugin::ResourceData& d) -> common::Result<tfplugin::Meta> {
    return tfplugin::Meta(d.GetBool("in_place"));
  };
  tfplugin::Resource r;
  // A change of name replaces the thing under either setting; a change of size does so only with
  // in_place off.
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
    // Recorded before the failure is decided, so a refused update counts as a call too.
    calls->updates.push_back(d.GetPriorString("size") + "->" + d.GetString("size"));
    if (!calls->failUpdate) return std::nullopt;
    // Overwrites the planned size in the data; the failure test expects to find this value in the
    // new state.
    d.Set("size", "half");  // what the server took before refusing
    return common::Error("refused", "the detail");
  };
  r.PlanCheck = [calls](tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                        const tfplugin::Meta&) {
    using Action = tfplugin::PlannedChange::Action;
    // Whatever is neither a create nor a replacement reads as "destroy". In-place updates have
    // their own callback, PlanCheckUpdate.
    std::string seen = change.action == Action::Create    ? "create"
                       : change.action == Action::Replace ? "replace"
                                                          : "destroy";
    // Planned name, bar, prior name, then the replacing attributes: a size change of "a" with
    // in_place off gives "replace a|a size". The side that does not exist is empty, as in "destroy
    // |a" and "create b|".
    seen += " " + d.GetString("name") + "|" + d.GetPriorString("name");
    for (const std::string& name : change.replacing) seen += " " + name;
    calls->checks.push_back(seen);
    // The same text goes out as a warning, so a test can tell that the check ran and also that its
    // warning reached the response.
    d.AddWarning(common::Error(seen));
  };
  // Only a new thing needs a size other than "0".
  r.CreateCheck = [](const Value& config) -> std::vector<tfplugin::ConfigProblem> {
    const Value& size = config.attr("size");
    // The kind is tested first because a null or unknown size has no string to compare.
    if (size.kind() == Value::Kind::String && size.str() == "0") {
      return {{"size", "A new thing needs a size."}};
    }
    return {};
  };
  r.PlanCheckUpdate = [calls](tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                              const tfplugin::Meta&) {
    // A failed EXPECT inside the callback is charged to the running test without stopping the
    // plan.
    EXPECT_EQ(change.action, tfplugin::PlannedChange::Action::Update);
    calls->updateChecks.push_back(d.GetPriorString("size") + "->" + d.GetString("size"));
  };
  p.resources.emplace("example_thing", std::move(r));
  return p;
}

// There is no SetUp: svc_ is null until a test calls Configure, which must therefore come before
// Plan or Apply.
class FrameworkUpdate : public ::testing::Test {
 protected:
  // For tests in which the whole block is known; the other overload takes values, so that either
  // attribute can be null or unknown.
  void Configure(bool inPlace) { Configure(Value::Bool(inPlace), Value::String("https://x/v1")); }
  void Configure(const Value& inPlace, const Value& url) {
    // Each call replaces the service, so a test can switch the setting midway. calls_ is not reset
    // by this.
    svc_ = std::make_unique<tfplugin::ProviderService>(Definition(&calls_));
    tfplugin::Schema providerSchema = Definition(&calls_).schema;
    tfplugin5::Configure::Request req;
    req.mutable_config()->set_msgpack(tfplugin::EncodeMsgpack(
        Value::Object({{"in_place", inPlace}, {"url", url}}), providerSchema.ObjectType()));
    tfplugin5::Configure::Response resp;
    svc_->Configure(nullptr, &req, &resp);
    ASSERT_EQ(resp.diagnostics_size(), 0);
  }

  // The id follows the name, as the Create callback sets it, so two things with different names
  // also differ in id.
  Value Thing(const char* name, const char* size) const {
    return Value::Object({{"name", Value::String(name)},
                          {"size", Value::String(size)},
                          {"id", Value::String(name)}});
  }

  // A null prior plans a create, a null proposed state a destroy, and two values an update, a
  // replacement or no change. priorPrivate stands for the private data stored with the prior state
  // or handed on by an earlier plan.
  tfplugin5::PlanResourceChange::Response Plan(const Value& prior, const Value& proposed,
                                               const std::string& priorPrivate = "") {
    tfplugin5::PlanResourceChange::Request req;
    req.set_prior_private(priorPrivate);
    req.set_type_name("example_thing");
    req.mutable_prior_state()->set_msgpack(tfplugin::EncodeMsgpack(prior, type_));
    req.mutable_proposed_new_state()->set_msgpack(tfplugin::EncodeMsgpack(proposed, type_));
    // The configuration repeats the proposed state, so CreateCheck sees the size that is being
    // planned.
    req.mutable_config()->set_msgpack(tfplugin::EncodeMsgpack(proposed, type_));
    tfplugin5::PlanResourceChange::Response resp;
    svc_->PlanResourceChange(nullptr, &req, &resp);
    return resp;
  }

  // Takes the first step of each path, which names the whole attribute because the attributes of
  // this schema are not nested. The order is that of the response.
  static std::vector<std::string> Replaced(const tfplugin5::PlanResourceChange::Response& r) {
    std::vector<std::string> out;
    for (const auto& path : r.requires_replace()) out.push_back(path.steps(0).attribute_name());
    return out;
  }

  // Each call stands alone: the prior state comes from the argument, not from an earlier apply.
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

  // A state that cannot be decoded becomes unknown and so equals no Thing().
  Value NewState(const tfplugin5::ApplyResourceChange::Response& r) const {
    auto v = tfplugin::DecodeMsgpack(r.new_state().msgpack(), type_);
    return v ? *v : Value::Unknown();
  }

  // Declared before svc_, so it outlives the service whose callbacks write into it.
  Calls calls_;
  std::unique_ptr<tfplugin::ProviderService> svc_;
  // Taken from the announced schema because Thing() has an id that the resource's own attribute
  // list lacks.
  tfplugin::Type type_ =
      tfplugin::AnnouncedResourceSchema(Definition(&calls_).resources.at("example_thing"))
          .ObjectType();
};

TEST_F(FrameworkUpdate, TheProvidersModifierDecidesAndTheCheckSeesWhatThePlanDeletesOrCreates) {
  // With in_place off, the change of size from "1" to "2" has to become a replacement.
  Configure(false);
  auto off = Plan(Thing("a", "1"), Thing("a", "2"));
  EXPECT_THAT(Replaced(off), ElementsAre("size"));
  ASSERT_EQ(off.diagnostics_size(), 1);
  EXPECT_EQ(off.diagnostics(0).severity(), tfplugin5::Diagnostic::WARNING);
  EXPECT_EQ(off.diagnostics(0).summary(), "replace a|a size");
  EXPECT_THAT(calls_.checks, ElementsAre("replace a|a size"));

  // A destroy sees only the prior object, a create only the planned one;
  // both keep their warnings, and the destroy still plans null.
  calls_.checks.clear();
  auto destroy = Plan(Thing("a", "1"), Value::Null());
  ASSERT_EQ(destroy.diagnostics_size(), 1);
  EXPECT_EQ(destroy.diagnostics(0).summary(), "destroy |a");
  auto planned = tfplugin::DecodeMsgpack(destroy.planned_state().msgpack(), type_);
  ASSERT_TRUE(planned);
  EXPECT_TRUE(planned->isNull());
  EXPECT_EQ(Plan(Value::Null(), Thing("b", "1")).diagnostics(0).summary(), "create b|");
  EXPECT_THAT(calls_.checks, ElementsAre("destroy |a", "create b|"));

  // An update in place and no change at all are not checked.
  Configure(true);
  // The earlier records survive Configure, so they are cleared to count only the plans below.
  calls_.checks.clear();
  auto on = Plan(Thing("a", "1"), Thing("a", "2"));
  EXPECT_THAT(Replaced(on), IsEmpty());
  EXPECT_EQ(on.diagnostics_size(), 0);
  EXPECT_EQ(Plan(Thing("a", "1"), Thing("a", "1")).diagnostics_size(), 0);
  // Name and size both change, but in_place covers the size, so only the name is listed as
  // replacing.
  EXPECT_THAT(Replaced(Plan(Thing("a", "1"), Thing("b", "2"))), ElementsAre("name"));
  // Of the three plans since the clear, only the replacement left an entry.
  EXPECT_THAT(calls_.checks, ElementsAre("replace b|a name"));
}

// The rules for a new object fail a create and a replacement, never an
// update of one that exists (an imported one, say) or a destroy.
TEST_F(FrameworkUpdate, CreateRulesHoldForWhatAPlanCreates) {
  Configure(true);
  // Picks out errors alone, because PlanCheck adds a warning to each create, replacement and
  // destroy planned here.
  auto errors = [](const tfplugin5::PlanResourceChange::Response& r) {
    std::vector<std::string> out;
    for (const auto& d : r.diagnostics()) {
      if (d.severity() == tfplugin5::Diagnostic::ERROR) out.push_back(d.detail());
    }
    return out;
  };
  EXPECT_THAT(errors(Plan(Value::Null(), Thing("b", "0"))),
              ElementsAre("A new thing needs a size."));
  // The new name forces a replacement even with in_place on, so the size "0" belongs to a new
  // object.
  EXPECT_THAT(errors(Plan(Thing("a", "1"), Thing("b", "0"))),
              ElementsAre("A new thing needs a size."));
  // The same size is accepted here: the name stays, so "1" to "0" is an update of an existing
  // thing.
  EXPECT_THAT(errors(Plan(Thing("a", "1"), Thing("a", "0"))), IsEmpty());
  EXPECT_THAT(errors(Plan(Thing("a", "0"), Thing("a", "0"))), IsEmpty());
  EXPECT_THAT(errors(Plan(Thing("a", "0"), Value::Null())), IsEmpty());
}

TEST_F(FrameworkUpdate, OnlyAPlannedInPlaceUpdateIsCheckedAsAnUpdate) {
  Configure(true);
  Plan(Thing("a", "1"), Thing("a", "2"));
  Plan(Thing("a", "1"), Thing("a", "1"));
  Plan(Thing("a", "1"), Thing("b", "2"));
  Plan(Value::Null(), Thing("b", "1"));
  Plan(Thing("a", "1"), Value::Null());
  // A new service, but the same record: the last plan turns into a replacement by size and must
  // add nothing.
  Configure(false);
  Plan(Thing("a", "1"), Thing("a", "3"));
  // Six plans leave one entry. The others are no change, a replacement by name, a create, a
  // destroy and a replacement by size.
  EXPECT_THAT(calls_.updateChecks, ElementsAre("1->2"));
}

TEST_F(FrameworkUpdate, TheCreateHalfOfACheckedReplacementIsNotCheckedAgain) {
  Configure(false);
  // Terraform plans a replacement twice: the second time as a create, with
  // the first plan's private data, and shows only that plan's errors.
  auto first = Plan(Thing("a", "1"), Thing("a", "2"), "kept");
  // The null prior makes this look like a create; only the private data from the first plan tells
  // that it completes a replacement.
  auto second = Plan(Value::Null(), Thing("a", "2"), first.planned_private());
  EXPECT_EQ(second.diagnostics_size(), 0);
  // The replacement mark is used up here, leaving just what the caller had stored.
  EXPECT_EQ(second.planned_private(), "kept");
  EXPECT_THAT(calls_.checks, ElementsAre("replace a|a size"));

  // Plans that are no replacement hand the private data on as it was.
  auto update = Plan(Thing("a", "1"), Thing("a", "1"), "kept");
  EXPECT_EQ(update.planned_private(), "kept");
  auto create = Plan(Value::Null(), Thing("a", "1"), "kept");
  EXPECT_EQ(create.planned_private(), "kept");
  // The plain create was checked, so it is the mark in the private data, not the null prior, that
  // held the check back above.
  EXPECT_THAT(calls_.checks, ElementsAre("replace a|a size", "create a|"));
}

TEST_F(FrameworkUpdate, DestroysArePlannedByTheProviderWhenAResourceChecksPlans) {
  for (bool withCheck : {true, false}) {
    // The service is built here rather than by Configure, since the definition itself has to vary.
    // Neither call below needs a configured provider.
    tfplugin::ProviderDefinition definition = Definition(&calls_);
    if (!withCheck) definition.resources.at("example_thing").PlanCheck = nullptr;
    tfplugin::ProviderService svc(std::move(definition));
    tfplugin5::GetProviderSchema::Response schema;
    svc.GetSchema(nullptr, nullptr, &schema);
    tfplugin5::GetProviderMetadata::Response metadata;
    svc.GetMetadata(nullptr, nullptr, &metadata);
    // Both replies must agree on this capability, and it follows from PlanCheck alone: present
    // gives true, removed gives false.
    EXPECT_EQ(schema.server_capabilities().plan_destroy(), withCheck);
    EXPECT_EQ(metadata.server_capabilities().plan_destroy(), withCheck);
    EXPECT_TRUE(schema.server_capabilities().get_provider_schema_optional());
  }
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
  // A null in_place takes the default true, so size stays an update. When it is unknown, a change
  // from "1" to "2" under the same name cannot be decided and fails. With the new name "b" the
  // thing is replaced whatever in_place turns out to be, so size is listed beside name and no
  // error arises. With no change there is nothing to decide.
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
    // The url is unknown in each case, so the block is never complete, even where in_place is
    // written out.
    Configure(c.inPlace, Value::Unknown());
    auto plan = Plan(Thing("a", "1"), Thing(c.newName, c.newSize));
    // Looks at the first character: an empty string means that the case expects a plan.
    if (*c.error != 0) {
      ASSERT_EQ(plan.diagnostics_size(), 1);
      EXPECT_EQ(plan.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
      EXPECT_EQ(plan.diagnostics(0).summary(), c.error);
      EXPECT_EQ(plan.diagnostics(0).detail(),
                "This change of `size` is made in place or by a replacement depending on it, so "
                "it cannot be planned yet. Why.");
      // A failed plan must not offer a state as well.
      EXPECT_FALSE(plan.has_planned_state());
      continue;
    }
    // This covers the replaced cases too: the warning PlanCheck would add is absent, because the
    // check does not run.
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
  // Neither the prior "1" nor the planned "2": the state takes what the callback last set, even
  // though it returned an error.
  EXPECT_EQ(NewState(refused), Thing("a", "half"));
  // Both entries start at "1" because each Apply was given that prior state; the refused call is
  // recorded as well.
  EXPECT_THAT(calls_.updates, ElementsAre("1->2", "1->2"));

  // Nothing that means a change: no call.
  EXPECT_EQ(NewState(Apply(Thing("a", "1"), Thing("a", "1"))), Thing("a", "1"));
  // failUpdate is still on, so a call would have shown up here and also as "half" in the state
  // above.
  EXPECT_EQ(calls_.updates.size(), 2u);
}

}  // namespace
