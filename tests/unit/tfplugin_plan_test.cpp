// Planning and refresh rules of the framework, on plain values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <string>
#include <vector>

#include "tfplugin/plan.h"
#include "tfplugin/resource_data.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using tfplugin::Attribute;
using tfplugin::AttrKind;
using tfplugin::Schema;
using tfplugin::Value;

// Every attribute except id asks for a replacement when it changes, so the list of replacements in
// a plan shows exactly which attributes the planner regards as changed. The id is computed only
// and carries no modifier.
Schema NotificationLike() {
  Schema s;
  auto add = [&](const char* name, AttrKind kind, bool required) {
    Attribute a;
    a.name = name;
    a.kind = kind;
    a.required = required;
    a.optional = !required;
    a.planModifiers.push_back(tfplugin::RequiresReplace());
    s.attributes.push_back(a);
  };
  add("hostname", AttrKind::String, true);
  add("servicename", AttrKind::String, false);
  add("users", AttrKind::ListOfString, false);
  add("vars", AttrKind::MapOfString, false);
  add("interval", AttrKind::Int, false);
  // Applies to the attribute added last, so this line has to stay directly after the one adding
  // interval.
  s.attributes.back().defaultValue = Value::Int(1800);
  Attribute id;
  id.name = "id";
  id.computed = true;
  s.attributes.push_back(id);
  return s;
}

Value Obj(Value::Entries e) {
  // Fills in null for each attribute not given, so the object always has the full shape of
  // NotificationLike(). try_emplace leaves the given values alone. An attribute added to that
  // schema has to be added to this list too.
  for (const char* k : {"hostname", "servicename", "users", "vars", "interval", "id"}) {
    e.try_emplace(k, Value::Null());
  }
  return Value::Object(std::move(e));
}

TEST(PlanChange, CreateFillsTheFixedDefaultAndAnUnknownID) {
  Value config = Obj({{"hostname", Value::String("db1")}});
  // A null prior state makes this a create, and the configuration doubles as the proposed state.
  auto plan = *tfplugin::PlanChange(NotificationLike(), Value::Null(), config, config);
  EXPECT_EQ(plan.planned.attr("interval"), Value::Int(1800));
  EXPECT_TRUE(plan.planned.attr("id").isUnknown());
  EXPECT_EQ(plan.planned.attr("hostname"), Value::String("db1"));
  EXPECT_TRUE(plan.planned.attr("users").isNull());
  // Nothing exists yet that could be replaced, so the list stays empty although hostname goes from
  // null to a value.
  EXPECT_THAT(plan.requiresReplace, IsEmpty());
}

TEST(PlanChange, AConfiguredValueIsNeverReplacedByTheDefault) {
  Value config = Obj({{"hostname", Value::String("db1")}, {"interval", Value::Int(60)}});
  auto plan = *tfplugin::PlanChange(NotificationLike(), Value::Null(), config, config);
  EXPECT_EQ(plan.planned.attr("interval"), Value::Int(60));
  // An unknown value counts as configured: it may turn out to be anything, so planning 1800 here
  // would promise a value the configuration can later contradict.
  Value unknown = Obj({{"hostname", Value::String("db1")}, {"interval", Value::Unknown()}});
  plan = *tfplugin::PlanChange(NotificationLike(), Value::Null(), unknown, unknown);
  EXPECT_TRUE(plan.planned.attr("interval").isUnknown());
}

TEST(PlanChange, UpdatesReplaceExactlyWhatChanged) {
  Value prior = Obj({{"hostname", Value::String("db1")},
                     {"interval", Value::Int(1800)},
                     {"id", Value::String("db1!db1")}});
  // No row configures interval, so each one also checks that the default of 1800 equals the prior
  // 1800 and adds no replacement of its own.
  struct Case {
    const char* name;
    Value config;
    std::vector<std::string> replace;
  } cases[] = {
      {"no change", Obj({{"hostname", Value::String("db1")}}), {}},
      {"new host", Obj({{"hostname", Value::String("db2")}}), {"hostname"}},
      {"interval removed from config goes back to the default",
       Obj({{"hostname", Value::String("db1")}}),
       {}},
      {"empty list and empty string mean unset",
       Obj({{"hostname", Value::String("db1")},
            {"users", Value::StringList({})},
            {"servicename", Value::String("")},
            {"vars", Value::StringMap({})}}),
       {}},
      {"unknown forces replacement", Obj({{"hostname", Value::Unknown()}}), {"hostname"}},
      {"a list element",
       Obj({{"hostname", Value::String("db1")}, {"users", Value::StringList({"a"})}}),
       {"users"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Builds the proposed state from the configuration, with id and an unconfigured interval
    // carried over from the prior state. The planner thus sees interval as 1800 in the proposal
    // but null in the configuration.
    Value proposed = c.config;
    proposed.setAttr("id", prior.attr("id"));
    proposed.setAttr("interval", c.config.attr("interval").isNull() ? prior.attr("interval")
                                                                    : c.config.attr("interval"));
    auto plan = *tfplugin::PlanChange(NotificationLike(), prior, proposed, c.config);
    EXPECT_EQ(plan.requiresReplace, c.replace);
    // The prior id is kept in every row, also in those that ask for a replacement; it does not
    // become unknown.
    EXPECT_EQ(plan.planned.attr("id"), Value::String("db1!db1"));
  }
  // A value set before and removed from the configuration falls back to the
  // default, which is a change.
  Value prior600 = prior;
  prior600.setAttr("interval", Value::Int(600));
  Value config = Obj({{"hostname", Value::String("db1")}});
  Value proposed = config;
  // The proposal still carries the old 600 while the configuration has null. The planner must look
  // at the configuration to notice the removal: going by the proposal alone it would keep 600 and
  // report no change.
  proposed.setAttr("interval", Value::Int(600));
  auto plan = *tfplugin::PlanChange(NotificationLike(), prior600, proposed, config);
  EXPECT_THAT(plan.requiresReplace, ElementsAre("interval"));
  EXPECT_EQ(plan.planned.attr("interval"), Value::Int(1800));
}

// A replacement asked on a condition: the function is told the attribute's
// prior, planned and configured values and what the plan knows of the
// provider; any modifier that asks replaces, one that cannot tell yet fails
// the plan unless the change is a replacement anyway.
TEST(PlanChange, ConditionalModifiersDecideFromTheValuesAndTheProvider) {
  // Records each call of the condition below, so the test sees both what the condition was told
  // and whether it was asked at all.
  std::vector<std::string> told;
  auto shrinking = tfplugin::RequiresReplaceIf(
      [&told](const tfplugin::ReplaceRequest& r) -> common::Result<bool> {
        told.push_back(r.prior.str() + "->" + r.planned.str() + " config " + r.config.str() +
                       (r.provider.meta != nullptr
                            ? " meta " + std::any_cast<std::string>(*r.provider.meta)
                            : ""));
        // Asks for a replacement when the text gets shorter: from "big" to "bi" is 2 < 3 and
        // replaces, from "big" to "large" is 5 < 3 and does not.
        return r.planned.str().size() < r.prior.str().size();
      },
      "");
  // Stands for a condition that needs the provider's data. Without it the answer is an error
  // rather than a guess; with it the change is made in place.
  auto undecided = tfplugin::RequiresReplaceIf(
      [](const tfplugin::ReplaceRequest& r) -> common::Result<bool> {
        if (r.provider.meta == nullptr) return common::Error("not known", "Wait.");
        return false;
      },
      "");
  Schema s;
  // The order matters: the modifiers below are assigned by index, 0 for name, 1 for size and 2 for
  // mode.
  for (const char* name : {"name", "size", "mode"}) {
    Attribute a;
    a.name = name;
    a.required = true;
    s.attributes.push_back(a);
  }
  // An unconditional replacement, used by the last row to make the whole change a replacement
  // whatever the other attributes say.
  s.attributes[0].planModifiers = {tfplugin::RequiresReplace()};
  // One that never asks, then the condition: the second decides.
  auto never = tfplugin::RequiresReplaceIf(
      [](const tfplugin::ReplaceRequest&) -> common::Result<bool> { return false; }, "");
  s.attributes[1].planModifiers = {never, shrinking};
  s.attributes[2].planModifiers = {undecided};
  auto thing = [](const char* name, const char* size, const char* mode) {
    return Value::Object({{"name", Value::String(name)},
                          {"size", Value::String(size)},
                          {"mode", Value::String(mode)}});
  };
  std::any meta = std::string("m");
  // Holds a pointer to meta, so meta has to outlive it and every plan made with it.
  tfplugin::ProviderState configured{&meta, nullptr};
  // A null provider stands for one without data. In the last row the changed name already forces a
  // replacement, so the undecided mode no longer fails the plan and is listed as replaced along
  // with name.
  struct Case {
    const char* name;
    Value proposed;
    const tfplugin::ProviderState* provider;
    std::vector<std::string> replaced;
    std::vector<std::string> told;
    std::string error;  // detail, when the plan fails
  } cases[] = {
      {"grows", thing("a", "large", "x"), &configured, {}, {"big->large config large meta m"}, ""},
      {"shrinks", thing("a", "bi", "x"), &configured, {"size"}, {"big->bi config bi meta m"}, ""},
      {"unchanged: not asked", thing("a", "big", "x"), &configured, {}, {}, ""},
      {"cannot tell: the plan fails",
       thing("a", "big", "y"),
       nullptr,
       {},
       {},
       "This change of `mode` is made in place or by a replacement depending on it, so it "
       "cannot be planned yet. Wait."},
      {"cannot tell, replaced anyway", thing("b", "big", "y"), nullptr, {"name", "mode"}, {}, ""},
  };
  Value prior = thing("a", "big", "x");
  tfplugin::ProviderState none;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record is shared by all rows, so it is emptied before each plan.
    told.clear();
    auto plan = tfplugin::PlanChange(s, prior, c.proposed, c.proposed,
                                     c.provider != nullptr ? *c.provider : none);
    // Compared before the error branch, so the row with the failing plan also proves that the
    // unchanged size was not asked about.
    EXPECT_EQ(told, c.told);
    if (!c.error.empty()) {
      ASSERT_FALSE(plan.ok());
      EXPECT_EQ(plan.error().message(), "not known");
      // The detail joins the framework's sentence naming the attribute with the condition's own
      // "Wait.", while the message stays as the condition gave it.
      EXPECT_EQ(plan.error().detail(), c.error);
      continue;
    }
    ASSERT_TRUE(plan.ok()) << plan.error().message();
    EXPECT_EQ(plan->requiresReplace, c.replaced);
  }
}

// A set of strings and a number, both replacing the object when changed.
Schema TagsAndInterval() {
  Schema s;
  for (auto [name, kind] :
       {std::pair{"tags", AttrKind::SetOfString}, std::pair{"check_interval", AttrKind::Number}}) {
    Attribute a;
    a.name = name;
    a.kind = kind;
    a.optional = true;
    a.planModifiers.push_back(tfplugin::RequiresReplace());
    s.attributes.push_back(a);
  }
  return s;
}

TEST(PlanChange, AReorderedSetOrANumberInAnotherFormIsNoChange) {
  using tfplugin::Number;
  // Takes its parts by value and moves them in, so each row of the table owns its object.
  auto obj = [](Value tags, Number interval) {
    return Value::Object(
        {{"tags", std::move(tags)}, {"check_interval", Value::NumberValue(std::move(interval))}});
  };
  // Passes the strings on in the given order and with duplicates, leaving it to the set's
  // comparison to disregard both.
  auto strings = [](std::vector<const char*> items) {
    Value::Elements e;
    for (const char* s : items) e.push_back(Value::String(s));
    return Value::Set(std::move(e));
  };
  const Value prior = obj(strings({"a", "b"}), Number(90.5));
  // 90.5 has an exact binary form, so the decimal text "90.50" is equal to it. The long decimal in
  // the last row would round to the same double, so that row passes only if numbers are compared
  // exactly and not after conversion to double.
  struct Case {
    const char* name;
    Value config;
    std::vector<std::string> replace;
  } cases[] = {
      {"same", obj(strings({"a", "b"}), Number(90.5)), {}},
      {"reordered", obj(strings({"b", "a"}), Number(90.5)), {}},
      {"a duplicate", obj(strings({"b", "a", "b"}), Number(90.5)), {}},
      {"decimal text of the same number", obj(strings({"a", "b"}), Number::Decimal("90.50")), {}},
      {"one tag less", obj(strings({"a"}), Number(90.5)), {"tags"}},
      {"another number", obj(strings({"a", "b"}), Number(int64_t{90})), {"check_interval"}},
      {"the double nearest a decimal is not it",
       obj(strings({"a", "b"}), Number::Decimal("90.5000000000000000001")),
       {"check_interval"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = *tfplugin::PlanChange(TagsAndInterval(), prior, c.config, c.config);
    EXPECT_EQ(plan.requiresReplace, c.replace);
    // Even where nothing counts as changed, the planned value must equal the configured one.
    EXPECT_EQ(plan.planned, c.config);
    // The resource data must judge changes as the planner does: HasChange may be true only in the
    // rows that expect a replacement. It compares against the prior value, which therefore has to
    // be set first.
    tfplugin::ResourceData d(TagsAndInterval(), c.config);
    d.SetPrior(prior);
    EXPECT_EQ(d.HasChange("tags") || d.HasChange("check_interval"), !c.replace.empty());
  }
}

TEST(ResourceData, NumbersAndSetsGetAndSetByTheirOwnKind) {
  using tfplugin::Number;
  Schema s = TagsAndInterval();
  // Starts with an object that has no attributes at all, so the first reads show what an unset
  // number and an unset set give: 0 and empty.
  tfplugin::ResourceData d(s, Value::Object({}));
  EXPECT_EQ(d.GetNumber("check_interval"), Number(int64_t{0}));
  EXPECT_TRUE(d.GetSet("tags").empty());
  // Given as decimal text because 0.1 has no exact double; it must come back as "0.1".
  d.Set("check_interval", Number::Decimal("0.1"));
  d.Set("tags", std::set<std::string>{"web", "db"});
  EXPECT_EQ(d.GetNumber("check_interval").ToString(), "0.1");
  EXPECT_THAT(d.GetSet("tags"), ElementsAre("db", "web"));
  EXPECT_EQ(d.value().attr("tags").kind(), Value::Kind::Set);
  EXPECT_FALSE(d.Fault().has_value());
  // An integer is a number too; a list is not a set.
  d.Set("check_interval", int64_t{5});
  EXPECT_EQ(d.GetInt("check_interval"), 5);
  EXPECT_FALSE(d.Fault().has_value());
  // The wrong kind does not throw. It is recorded as a fault, and the set stored earlier stays, as
  // the last check of this test shows.
  d.Set("tags", std::vector<std::string>{"x"});
  ASSERT_TRUE(d.Fault().has_value());
  EXPECT_THAT(d.Fault()->message(),
              HasSubstr("tags is of kind set of strings, not list of strings"));
  EXPECT_THAT(d.GetSet("tags"), ElementsAre("db", "web"));
}

TEST(PlanChange, DestroyPlansNull) {
  Value prior = Obj({{"hostname", Value::String("db1")}});
  // Null for both proposal and configuration means destroy. The plan is then null as a whole, not
  // an object with null attributes.
  EXPECT_TRUE(tfplugin::PlanChange(NotificationLike(), prior, Value::Null(), Value::Null())
                  ->planned.isNull());
}

TEST(NormalizeRefreshed, EmptyForEmptyKeepsTheStoredSpelling) {
  // Servicename and vars are stored as null and users as an empty list, so the test covers both
  // directions: empty read for null stored, and null read for empty stored.
  Value prior = Obj({{"hostname", Value::String("db1")},
                     {"users", Value::StringList({})},
                     {"interval", Value::Int(1800)}});
  Value read = prior;
  read.setAttr("servicename", Value::String(""));  // server reports "" for unset
  read.setAttr("users", Value::Null());            // server reports none for []
  read.setAttr("vars", Value::StringMap({}));
  read.setAttr("interval", Value::Int(60));  // a real change stays
  // Without this step a refresh would swap null and empty in the state and show a difference where
  // nothing changed. The interval goes from 1800 to 60, which is no matter of spelling, so the
  // read value wins.
  Value out = tfplugin::NormalizeRefreshed(NotificationLike(), prior, read);
  EXPECT_TRUE(out.attr("servicename").isNull());
  EXPECT_EQ(out.attr("users"), Value::StringList({}));
  EXPECT_TRUE(out.attr("vars").isNull());
  EXPECT_EQ(out.attr("interval"), Value::Int(60));
}

// A rule the provider gives an attribute: here the held list must start with
// every wanted element.
Schema WithUsersSatisfiedByAPrefix() {
  Schema s = NotificationLike();
  // Adds the rule to the existing users attribute, which keeps its RequiresReplace. A replacement
  // is then expected only when the rule does not hold.
  for (Attribute& a : s.attributes) {
    if (a.name != "users") continue;
    a.planModifiers.push_back(tfplugin::KeepsSatisfyingValue(
        [](const Value& wanted, const Value& held) {
          const auto& w = wanted.elements();
          const auto& h = held.elements();
          // The size is tested first because std::equal with three iterators reads as many held
          // elements as there are wanted ones and would run past a shorter held list. Wanted {a}
          // and held {a, b} satisfy the rule; wanted {b} does not, since the first elements
          // differ.
          return w.size() <= h.size() && std::equal(w.begin(), w.end(), h.begin());
        },
        "The held list stands while it starts with the wanted one."));
  }
  return s;
}

TEST(PlanChange, APriorValueThatSatisfiesTheConfigurationIsKept) {
  Value prior = Obj({{"hostname", Value::String("db1")},
                     {"users", Value::StringList({"a", "b"})},
                     {"interval", Value::Int(1800)},
                     {"id", Value::String("db1!db1")}});
  // The planned column shows which value wins: the prior {a, b} where the rule holds, otherwise
  // the configured one. A list with an unknown element cannot be judged yet, so it is planned as
  // it is and asks for a replacement.
  struct Case {
    const char* name;
    Value users;
    Value planned;  // of users
    std::vector<std::string> replace;
  } cases[] = {
      {"satisfied", Value::StringList({"a"}), Value::StringList({"a", "b"}), {}},
      {"equal", Value::StringList({"a", "b"}), Value::StringList({"a", "b"}), {}},
      {"not satisfied", Value::StringList({"b"}), Value::StringList({"b"}), {"users"}},
      {"not known yet",
       Value::List({Value::Unknown()}),
       Value::List({Value::Unknown()}),
       {"users"}},
      // Terraform takes a prior value only for a configured one.
      {"left out", Value::Null(), Value::Null(), {"users"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value config = Obj({{"hostname", Value::String("db1")}, {"users", c.users}});
    // Only the id is carried over here. The interval stays null in the proposal and gets its
    // default of 1800, equal to the prior value, so users alone decides the replacements.
    Value proposed = config;
    proposed.setAttr("id", Value::String("db1!db1"));
    auto plan = *tfplugin::PlanChange(WithUsersSatisfiedByAPrefix(), prior, proposed, config);
    EXPECT_EQ(plan.planned.attr("users"), c.planned);
    EXPECT_EQ(plan.requiresReplace, c.replace);
  }
  // A create has no prior value to keep.
  Value config = Obj({{"hostname", Value::String("db1")}, {"users", Value::StringList({"a"})}});
  // With a null prior state the rule has nothing held to compare, and the configured list is
  // planned unchanged.
  auto create = *tfplugin::PlanChange(WithUsersSatisfiedByAPrefix(), Value::Null(), config, config);
  EXPECT_EQ(create.planned.attr("users"), Value::StringList({"a"}));
}

TEST(NormalizeRefreshed, AReadValueThatSatisfiesTheStoredOneKeepsIt) {
  // On refresh the stored value takes the part of the wanted one and the read value that of the
  // held one. Stored {a} is satisfied by {a, b}, so the state keeps {a} and no difference appears.
  Value prior = Obj({{"hostname", Value::String("db1")}, {"users", Value::StringList({"a"})}});
  Value read = prior;
  read.setAttr("users", Value::StringList({"a", "b"}));
  Schema schema = WithUsersSatisfiedByAPrefix();
  EXPECT_EQ(tfplugin::NormalizeRefreshed(schema, prior, read), prior);
  // The same elements in another order no longer start with "a". The rule fails and the read value
  // is taken, which lets the next plan see the drift.
  read.setAttr("users", Value::StringList({"b", "a"}));
  EXPECT_EQ(tfplugin::NormalizeRefreshed(schema, prior, read), read);
}

TEST(ResourceData, GetsGiveEmptyValuesForUnsetAttributesAndKeepListOrder) {
  Schema s = NotificationLike();
  tfplugin::ResourceData d(
      s, Obj({{"users", Value::StringList({"b", "a"})}, {"hostname", Value::Unknown()}}));
  // A null and an unknown string both read as "", so a caller cannot tell the two apart by this
  // getter.
  EXPECT_EQ(d.GetString("servicename"), "");
  EXPECT_EQ(d.GetString("hostname"), "");
  EXPECT_THAT(d.GetList("users"), ElementsAre("b", "a"));
  EXPECT_TRUE(d.GetMap("vars").empty());
  // The result is 0 and not the schema's default of 1800: defaults are filled in by the plan, not
  // by the getters.
  EXPECT_EQ(d.GetInt("interval"), 0);
  d.Set("users", std::string("x"));  // wrong kind: nothing changes
  ASSERT_TRUE(d.Fault().has_value());
  EXPECT_THAT(d.Fault()->message(), HasSubstr("users is of kind list of strings, not string"));
  // This attribute does not exist, which would be a fault as well, but the message about users
  // must remain.
  d.Set("nope", std::string("x"));  // the first fault is the one reported
  EXPECT_THAT(d.Fault()->message(), HasSubstr("users"));
  EXPECT_EQ(d.GetList("users").size(), 2u);
  // The object was built with a null id, so the value read back can only come from SetId.
  d.SetId("db1!db1");
  EXPECT_EQ(d.Id(), "db1!db1");
}

}  // namespace
