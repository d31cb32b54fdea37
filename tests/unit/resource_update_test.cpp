// Which changes each resource type makes in place, what its Update callback
// sends, and what it records when the server refuses part of an update.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "korvia2/checks/plan_check.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/resources.h"
#include "tfplugin/plan.h"
#include "unit/fake_server_fixture.h"
#include "unit/plan_support.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::StringMap;
using resourcetest::Strings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testsupport::FakeServer;
using tfplugin::AttrKind;
using tfplugin::Value;

// A value of the kind, and another one.
Value Sample(AttrKind kind, bool other) {
  // Gives two values that differ for each kind, so laying the `other` one over the first is a real
  // change. For Dynamic the pair is an object whose "k" holds a tuple of 1 or of 2: the types
  // match and only a nested number differs.
  switch (kind) {
    case AttrKind::String:
      return Value::String(other ? "b" : "a");
    case AttrKind::Int:
      return Value::Int(other ? 60 : 1800);
    case AttrKind::Bool:
      return Value::Bool(other);
    case AttrKind::ListOfString:
      return Strings({other ? "b" : "a"});
    case AttrKind::MapOfString:
      return StringMap({{"k", other ? "b" : "a"}});
    case AttrKind::Number:
      return Value::NumberValue(tfplugin::Number::Decimal(other ? "0.1" : "90.5"));
    case AttrKind::SetOfString:
      return Value::StringSet({other ? "b" : "a"});
    case AttrKind::Dynamic:
      return Value::Object({{"k", Value::Tuple({Value::Int(other ? 2 : 1)})}});
  }
  // Reached only by a kind that no case lists. The planning tests would then see null on both
  // sides of the change.
  return Value::Null();
}

// What hosts and services share, but `zone`, which only a create sets.
std::set<std::string> Checkable(std::set<std::string> own) {
  // `own` is taken by value and grows by these 23 names, so a row of the table below lists just
  // what its type has beyond them. The host row has 5 names of its own and ends with 28, the
  // service row 3 and ends with 26.
  for (const char* attr : {"display_name",
                           "action_url",
                           "check_interval",
                           "check_period",
                           "check_timeout",
                           "command_endpoint",
                           "enable_active_checks",
                           "enable_event_handler",
                           "enable_flapping",
                           "enable_notifications",
                           "enable_passive_checks",
                           "enable_perfdata",
                           "event_command",
                           "flapping_ignore_states",
                           "flapping_threshold_high",
                           "flapping_threshold_low",
                           "icon_image",
                           "icon_image_alt",
                           "max_check_attempts",
                           "notes",
                           "notes_url",
                           "retry_interval",
                           "volatile"}) {
    own.insert(attr);
  }
  return own;
}

// The attributes the provider updates in place when update_in_place is on.
const std::map<std::string, std::set<std::string>> kInPlace = {
    {"korvia2_host", Checkable({"address", "check_command", "vars", "typed_vars", "address6"})},
    {"korvia2_hostgroup",
     {"display_name", "action_url", "notes", "notes_url", "vars", "typed_vars"}},
    {"korvia2_service", Checkable({"check_command", "vars", "typed_vars"})},
    {"korvia2_checkcommand",
     {"command", "command_line", "arguments", "typed_arguments", "env", "timeout", "vars",
      "typed_vars"}},
    {"korvia2_notification",
     {"command", "users", "vars", "typed_vars", "interval", "command_endpoint", "period", "states",
      "types", "times", "user_groups"}},
    {"korvia2_user",
     {"email", "display_name", "enable_notifications", "pager", "period", "states", "types", "vars",
      "typed_vars"}},
    {"korvia2_downtime", {}},
    {"korvia2_apiuser", {}},
    {"korvia2_servicegroup", {}},
    {"korvia2_usergroup", {}},
    {"korvia2_timeperiod", {}},
    {"korvia2_notificationcommand", {}},
    {"korvia2_eventcommand", {}},
    {"korvia2_zone", {}},
    {"korvia2_dependency", {}},
    {"korvia2_scheduleddowntime", {}},
    {"korvia2_config_package", {}},
};

// The attributes changed in place whatever the setting says (the server
// modifies them).
const std::map<std::string, std::set<std::string>> kAlwaysInPlace = {
    {"korvia2_apiuser", {"password", "password_wo_version", "client_cn", "permissions"}},
    {"korvia2_servicegroup",
     {"display_name", "action_url", "notes", "notes_url", "vars", "typed_vars"}},
    {"korvia2_usergroup", {"display_name", "vars", "typed_vars"}},
    {"korvia2_timeperiod",
     {"display_name", "ranges", "includes", "excludes", "prefer_includes", "vars", "typed_vars"}},
    {"korvia2_notificationcommand",
     {"command", "command_line", "arguments", "typed_arguments", "env", "timeout", "vars",
      "typed_vars"}},
    {"korvia2_eventcommand",
     {"command", "command_line", "arguments", "typed_arguments", "env", "timeout", "vars",
      "typed_vars"}},
    {"korvia2_zone", {"global", "parent", "endpoints"}},
    {"korvia2_dependency",
     {"parent_host_name", "parent_service_name", "disable_checks", "disable_notifications",
      "ignore_soft_states", "period", "states", "vars", "typed_vars"}},
    {"korvia2_scheduleddowntime",
     {"author", "comment", "ranges", "child_options", "duration", "fixed", "vars", "typed_vars"}},
    {"korvia2_config_package", {"files"}},
};

// Changes one attribute at a time, for each registered type, and plans that change with the
// setting off and on. The two tables above are the expectation: an attribute named in neither must
// replace the object under both settings.
TEST(InPlacePlanning, EachAttributeReplacesOrUpdatesAsTheSettingSays) {
  auto registry = korvia2::ResourceRegistry();
  // Stops before the loop when a type was registered or dropped without its row in kInPlace. A
  // name that is registered but has no row makes kInPlace.at throw below, so a new resource type
  // needs a row even if that row is empty.
  ASSERT_EQ(registry.size(), kInPlace.size());
  for (const auto& [type, resource] : registry) {
    tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resource);
    Value::Entries entries;
    for (const auto& a : schema.attributes) {
      // Write-only attributes start as null because that is also what the plan is expected to hold
      // for them further down.
      entries[a.name] = a.writeOnly ? Value::Null() : Sample(a.kind, false);
    }
    // Takes the place of the sample value the loop gave the ID, so that the prior value looks like
    // that of an object that exists.
    entries[tfplugin::kIdAttribute] = Value::String("the-id");
    Value prior = Value::Object(entries);
    for (const auto& a : schema.attributes) {
      // The ID and what the server alone sets are never planned from a change.
      if (a.name == tfplugin::kIdAttribute || (a.computed && !a.optional)) continue;
      // A failure then names the type and attribute, for example korvia2_host.address. Without it
      // the loops would not tell which combination broke.
      SCOPED_TRACE(type + "." + a.name);
      Value changed = prior;
      // Only this attribute differs from the prior value. That is why the checks below can demand
      // that requiresReplace holds exactly this one name.
      changed.setAttr(a.name, Sample(a.kind, true));
      // What an update sets anew is planned as unknown.
      Value updated = changed;
      // `updated` is the whole value expected of an in-place plan: the change itself plus an
      // unknown for each attribute marked newOnUpdate. It is not compared when the object is
      // replaced.
      for (const auto& other : schema.attributes) {
        if (other.newOnUpdate) updated.setAttr(other.name, Value::Unknown());
      }
      // Each type must have a row in kInPlace, so `at` is right here. kAlwaysInPlace has no row
      // for types such as korvia2_host, which is why it is searched with `find` and a missing row
      // counts as no.
      bool inPlace = kInPlace.at(type).count(a.name) > 0;
      auto always = kAlwaysInPlace.find(type);
      bool alwaysInPlace = always != kAlwaysInPlace.end() && always->second.count(a.name) > 0;

      // A write-only value is never planned, so its change is none.
      if (a.writeOnly) {
        // The configuration does carry the new value here, yet under both settings the plan must
        // hold null and ask for no replacement. The checks for ordinary attributes would expect
        // the new value in the plan, so they are skipped.
        for (bool setting : {false, true}) {
          auto plan = plantest::PlanWith(setting, schema, prior, changed, changed);
          EXPECT_THAT(plan.requiresReplace, IsEmpty());
          EXPECT_TRUE(plan.planned.attr(a.name).isNull());
        }
        continue;
      }
      // With the setting off only kAlwaysInPlace counts. A changed `parent` of korvia2_zone is
      // updated, while a changed `email` of korvia2_user replaces the user, although kInPlace
      // lists it.
      auto off = plantest::PlanWith(false, schema, prior, changed, changed);
      if (alwaysInPlace) {
        EXPECT_THAT(off.requiresReplace, IsEmpty());
        EXPECT_EQ(off.planned, updated);
      } else {
        EXPECT_THAT(off.requiresReplace, ElementsAre(a.name));
      }
      // With the setting on, either table is enough. The row of korvia2_apiuser in kInPlace is
      // empty, so its `client_cn` stays in place only through kAlwaysInPlace, just as it does with
      // the setting off.
      auto on = plantest::PlanWith(true, schema, prior, changed, changed);
      if (inPlace || alwaysInPlace) {
        EXPECT_THAT(on.requiresReplace, IsEmpty());
        EXPECT_EQ(on.planned, updated);
      } else {
        EXPECT_THAT(on.requiresReplace, ElementsAre(a.name));
      }
    }
  }
}

// An empty list and a null one both mean "no groups". The step from [] to null must not replace
// the host, whichever way the setting stands.
TEST(InPlacePlanning, ChangesWithoutMeaningReplaceNothing) {
  auto registry = korvia2::ResourceRegistry();
  tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(registry.at("korvia2_host"));
  Value::Entries entries;
  for (const auto& a : schema.attributes) entries[a.name] = Sample(a.kind, false);
  // Overrides the sample list, which holds one element. With that element left in, going to null
  // would be a real removal and not a change of form.
  entries["groups"] = Strings({});
  Value prior = Value::Object(entries);
  Value proposed = prior;
  proposed.setAttr("groups", Value::Null());
  for (bool setting : {false, true}) {
    EXPECT_THAT(plantest::PlanWith(setting, schema, prior, proposed, proposed).requiresReplace,
                IsEmpty());
  }
}

// The server sorts groups and adds those of its rules and the parents of
// nested groups: what it holds plans no change for the groups configured;
// a configured group it lacks replaces the object.
TEST(InPlacePlanning, GroupsTheServerSortedOrAddedToAreNoChange) {
  // Collects the types that have a `groups` attribute. The loop skips the others silently, so the
  // comparison at the end is what notices a type that gained or lost the attribute.
  std::set<std::string> grouped;
  for (const auto& [type, resource] : korvia2::ResourceRegistry()) {
    tfplugin::Schema schema = tfplugin::AnnouncedResourceSchema(resource);
    if (schema.Find("groups") == nullptr) continue;
    grouped.insert(type);
    Value::Entries entries;
    for (const auto& a : schema.attributes) entries[a.name] = Sample(a.kind, false);
    // The state after a read: two groups with the "zz-" names that the cases configure, and two
    // that stand for the server's additions.
    entries["groups"] = Strings({"zz-a", "zz-b", "by-rule", "parent"});
    Value prior = Value::Object(entries);
    struct Case {
      const char* name;
      Value groups;
      bool replaced;
    } cases[] = {
        {"another order", Strings({"zz-b", "zz-a"}), false},
        {"without what the server added", Strings({"zz-a"}), false},
        {"the server's own list", Strings({"zz-a", "zz-b", "by-rule", "parent"}), false},
        {"a group the server lacks", Strings({"zz-a", "zz-c"}), true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(type + ": " + c.name);
      Value config = prior;
      // The same value serves as configuration and as proposed value, so the server's additions
      // are absent from both and can only come back from the prior value.
      config.setAttr("groups", c.groups);
      for (bool setting : {false, true}) {
        auto plan = plantest::PlanWith(setting, schema, prior, config, config);
        // When nothing is replaced, the plan keeps the full prior list of four, not the shorter
        // configured one; otherwise a difference would show up at every plan. For zz-a and zz-c
        // the second name is not in the prior list, so the plan takes the configured list as it
        // stands.
        EXPECT_EQ(plan.planned.attr("groups"), c.replaced ? c.groups : prior.attr("groups"));
        EXPECT_EQ(!plan.requiresReplace.empty(), c.replaced);
      }
    }
  }
  EXPECT_EQ(grouped,
            (std::set<std::string>{"korvia2_host", "korvia2_hostgroup", "korvia2_service",
                                   "korvia2_servicegroup", "korvia2_user", "korvia2_usergroup"}));
}

// Runs the Update callback on data built by hand. No plan is made, so a test can pair any prior
// value with any change and look only at the requests sent and the value left in the data.
class ResourceUpdate : public resourcetest::WithProvider<> {
 protected:
  // Data for `type` holding `planned` over `prior`; attributes left out are null.
  tfplugin::ResourceData Data(const std::string& type, const Value::Entries& prior,
                              const Value::Entries& changes) {
    schemas_.push_back(tfplugin::AnnouncedResourceSchema(registry_.at(type)));
    const tfplugin::Schema& schema = schemas_.back();
    Value before = Value::Object(prior);
    // try_emplace adds only the names that are absent, so what `prior` gives stays as it is.
    // `after` is copied from the completed object and therefore has each attribute of the schema
    // too.
    for (const auto& a : schema.attributes) before.mutableEntries().try_emplace(a.name);
    Value after = before;
    // The changes go over the prior values. An explicit null among them clears an attribute, which
    // differs from leaving it out: that keeps the prior value.
    for (const auto& [k, v] : changes) after.setAttr(k, v);
    tfplugin::ResourceData d(schema, after);
    // The data holds the planned value and the prior one side by side. Update needs both, since
    // what it sends is the difference between them.
    d.SetPrior(before);
    return d;
  }

  common::MaybeError Update(const std::string& type, tfplugin::ResourceData& d) {
    // `at` throws for a type name that is not registered, so a misspelt name in a test fails
    // instead of passing for an update that had nothing to do.
    return registry_.at(type).Update(d, meta_);
  }

  std::map<std::string, tfplugin::Resource> registry_ = korvia2::ResourceRegistry();
  // Keeps the schemas of the data handed out for as long as the fixture lives. In a list,
  // push_back leaves earlier elements where they are, so references to them stay valid when a test
  // calls Data repeatedly; a growing vector would move them.
  std::list<tfplugin::Schema> schemas_;
};

// A host as its state would hold it, with the ID equal to the hostname. The tests lay their
// changes over it, so each one names only what it alters.
Value::Entries Db1() {
  return {{"hostname", Value::String("db1")},
          {"address", Value::String("10.0.0.1")},
          {"check_command", Value::String("hostalive")},
          {"vars", StringMap({{"os", "linux"}})},
          {"id", Value::String("db1")}};
}

// Db1 with nested variables beside its string ones.
Value::Entries NestedDb1() {
  // The nested variables cover an object, a tuple, a whole number, a fraction and a boolean, so
  // that the body shows how each is written as JSON. None of the names is also in `vars`, which
  // holds only "os", so merging the two has no conflict.
  Value::Entries e = Db1();
  e["typed_vars"] = Value::Object(
      {{"disks", Value::Object({{"/", Value::Object({{"disk_wfree", Value::String("10%")}})}})},
       {"ports", Value::Tuple({Value::Int(22), Value::Int(80)})},
       {"n", Value::Int(5)},
       {"r", Value::NumberValue(tfplugin::Number::Decimal("1.5"))},
       {"b", Value::Bool(true)}});
  return e;
}

// Compares the whole body byte for byte, so an unchanged attribute that slipped into it would fail
// the case. The host's unchanged `check_command`, for example, appears in none of the host bodies.
TEST_F(ResourceUpdate, SendsOnePostWithTheChangedAttributesOnly) {
  struct Case {
    const char* type;
    Value::Entries prior;
    // A null here must still reach the server: clearing `vars` sends "vars":{} and does not leave
    // the key out. `templates` is the opposite case, as it changes together with `command` but the
    // body holds the command alone.
    Value::Entries changes;
    // The path names the object as the server does, with the parts joined by "!" and other
    // characters escaped. Service ping on db1 becomes db1!ping, and "linux servers" becomes
    // linux%20servers.
    std::string line;
    // Keys come in byte order, so "-H" stands before "-a" and "b" before "disks". A `command`
    // string is sent as a list of one element and is not split at spaces, whereas `command_line`
    // gives its elements one by one and takes precedence over `command`. `arguments` and
    // `typed_arguments` are merged into one dictionary.
    std::string body;
  } cases[] = {
      {"korvia2_host",
       Db1(),
       {{"address", Value::String("10.0.0.2")}, {"vars", StringMap({{"os", "bsd"}})}},
       "POST /v1/objects/hosts/db1",
       R"({"attrs":{"address":"10.0.0.2","vars":{"os":"bsd"}}})"},
      {"korvia2_host",
       Db1(),
       {{"vars", Value::Null()}},
       "POST /v1/objects/hosts/db1",
       R"({"attrs":{"vars":{}}})"},
      // The server replaces the dictionary whole: a change of one string
      // variable sends the nested ones too, with their JSON types.
      {"korvia2_host",
       NestedDb1(),
       {{"vars", StringMap({{"os", "bsd"}})}},
       "POST /v1/objects/hosts/db1",
       R"({"attrs":{"vars":{"b":true,"disks":{"/":{"disk_wfree":"10%"}},"n":5,"os":"bsd",)"
       R"("ports":[22,80],"r":1.5}}})"},
      {"korvia2_host",
       NestedDb1(),
       {{"typed_vars", Value::Object({{"n", Value::Int(6)}})}},
       "POST /v1/objects/hosts/db1",
       R"({"attrs":{"vars":{"n":6,"os":"linux"}}})"},
      {"korvia2_hostgroup",
       {{"name", Value::String("linux servers")}, {"display_name", Value::String("L")}},
       {{"display_name", Value::String("Linux")}},
       "POST /v1/objects/hostgroups/linux%20servers",
       R"({"attrs":{"display_name":"Linux"}})"},
      {"korvia2_service",
       {{"name", Value::String("ping")},
        {"hostname", Value::String("db1")},
        {"check_command", Value::String("ping4")}},
       {{"check_command", Value::String("ping6")}, {"vars", StringMap({{"warn", "100"}})}},
       "POST /v1/objects/services/db1!ping",
       R"({"attrs":{"check_command":"ping6","vars":{"warn":"100"}}})"},
      {"korvia2_checkcommand",
       {{"name", Value::String("my-ping")},
        {"command", Value::String("/bin/true")},
        {"templates", Strings({})}},
       {{"command", Value::String("/bin/false -x")}, {"templates", Strings({"t"})}},
       "POST /v1/objects/checkcommands/my-ping",
       R"({"attrs":{"command":["/bin/false -x"]}})"},
      {"korvia2_checkcommand",
       {{"name", Value::String("my-ping")},
        {"command", Value::String("/bin/echo")},
        {"command_line", Strings({"/bin/echo", "-n"})},
        {"arguments", StringMap({{"-a", "1"}})},
        {"templates", Strings({})}},
       {{"command_line", Strings({"/bin/echo", "-e"})},
        {"typed_arguments",
         Value::Object({{"-H", Value::Object({{"value", Value::String("$address$")},
                                              {"required", Value::Bool(true)}})}})}},
       "POST /v1/objects/checkcommands/my-ping",
       R"({"attrs":{"arguments":{"-H":{"required":true,"value":"$address$"},"-a":"1"},)"
       R"("command":["/bin/echo","-e"]}})"},
      {"korvia2_notification",
       {{"hostname", Value::String("db1")},
        {"servicename", Value::String("ping")},
        {"command", Value::String("mail")},
        {"interval", Value::Int(1800)}},
       {{"users", Strings({"ops", "dba"})}, {"interval", Value::Int(60)}},
       "POST /v1/objects/notifications/db1!ping!db1-ping",
       R"({"attrs":{"interval":60,"users":["ops","dba"]}})"},
      {"korvia2_user",
       {{"name", Value::String("ops")}},
       {{"email", Value::String("ops@example.com")}},
       "POST /v1/objects/users/ops",
       R"({"attrs":{"email":"ops@example.com"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " " + c.body);
    // The reply is planted: only the request matters here.
    fake_->addFault(R"({"action":"reply","method":"POST","count":1,"status":200,"body":)"
                    R"("{\"results\":[{\"code\":200,\"status\":\"Attributes updated.\"}]}"})");
    // Empties the log so that the count below covers this case alone.
    fake_->clearRequests();
    tfplugin::ResourceData d = Data(c.type, c.prior, c.changes);
    // Copied before the call because Update may write to the data. After a success the data must
    // still equal this copy.
    Value planned = d.value();
    EXPECT_NO_ERROR(Update(c.type, d));
    auto sent = fake_->requests();
    // One request in all: a successful update is not followed by a read. The size is asserted, not
    // just expected, because the next lines index into the log.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(resourcetest::Line(sent[0]), c.line);
    EXPECT_EQ(sent[0].body, c.body);
    EXPECT_DATA(d, planned);
  }
}

TEST_F(ResourceUpdate, TemplatesOfACheckCommandChangeWithoutARequest) {
  // `templates` is the only difference between the prior value and the planned one, so there is
  // nothing left to send once it is passed over. The new list is still recorded in the data.
  tfplugin::ResourceData d = Data("korvia2_checkcommand",
                                  {{"name", Value::String("my-ping")},
                                   {"command", Value::String("/bin/true")},
                                   {"templates", Strings({})}},
                                  {{"templates", Strings({"plugin-check-command"})}});
  EXPECT_NO_ERROR(Update("korvia2_checkcommand", d));
  EXPECT_THAT(fake_->requests(), IsEmpty());
  EXPECT_EQ(d.value().attr("templates"), Strings({"plugin-check-command"}));
}

TEST_F(ResourceUpdate, APartialRefusalRecordsWhatTheServerHolds) {
  // The planted object agrees with Db1 in its address, command and variables, so whatever differs
  // afterwards was caused by the update.
  fake_->plantObject("hosts", "db1",
                     R"({"address":"10.0.0.1","check_command":"hostalive","vars":{"os":"linux"}})");
  // Makes the fake server refuse this one attribute. It lies between the other two in the order of
  // the keys, so the update stops with one attribute applied and one not yet tried.
  fake_->setFrozenAttrs(R"(["check_command"])");
  tfplugin::ResourceData d = Data("korvia2_host", Db1(),
                                  {{"address", Value::String("10.0.0.2")},
                                   {"check_command", Value::String("ping4")},
                                   {"vars", StringMap({{"os", "bsd"}})}});
  common::MaybeError err = Update("korvia2_host", d);
  // A partly applied update is still reported as an error. The data is corrected as well, because
  // some of the changes did take effect.
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "Failed to Update Host db1 : the server refused the update");
  EXPECT_THAT(err->detail(),
              HasSubstr("Attribute 'check_command' could not be set: Error: Attribute cannot be "
                        "modified."));
  // The last request must be a read. The refusal alone does not settle which attributes were
  // applied, so the callback asks the server and records its answer.
  EXPECT_THAT(resourcetest::Line(fake_->requests().back()), "GET /v1/objects/hosts/db1");
  // address came before the refused attribute and was applied; vars after it was not.
  EXPECT_EQ(d.value().attr("address"), Value::String("10.0.0.2"));
  // The refused attribute and the one never reached go back to what the server holds. Had the
  // planned "ping4" and "bsd" been recorded, the state would claim changes that were not made.
  EXPECT_EQ(d.value().attr("check_command"), Value::String("hostalive"));
  EXPECT_EQ(d.value().attr("vars"), StringMap({{"os", "linux"}}));
}

TEST_F(ResourceUpdate, AnObjectGoneFromTheServerKeepsThePriorState) {
  // No user is planted, so the update finds no object and the read that follows finds none either.
  tfplugin::ResourceData d = Data("korvia2_user", {{"name", Value::String("ops")}},
                                  {{"email", Value::String("ops@example.com")}});
  common::MaybeError err = Update("korvia2_user", d);
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->message(), "Failed to Update User ops : No objects found.");
  EXPECT_THAT(err->detail(), HasSubstr("could not be read back"));
  // With nothing to read back, the data returns to its prior value. The planned email must not
  // stay in it, since no server object took it.
  EXPECT_DATA(d, d.Prior());
}

// Replacing a host also deletes what hangs on it, and the plan check warns of that beforehand. The
// test calls the check directly with a planned replacement.
TEST_F(ResourceUpdate, TheCascadeWarningShowsTenNamesAndACount) {
  fake_->plantObject("hosts", "db1", "{}");
  // The numbers start at 10 so that all names have two digits and sort in the same order as they
  // are planted: s10 to s21. The first ten are then s10 to s19, which leaves s20 and s21 as the "2
  // more".
  for (int i = 0; i < 12; ++i) {
    fake_->plantObject("services", "db1!s" + std::to_string(10 + i), "{}");
  }
  // Belongs to another host whose name merely begins with "db1". A match on the bare prefix would
  // count it and report 13 services.
  fake_->plantObject("services", "db10!other", "{}");
  tfplugin::ResourceData d = Data("korvia2_host", Db1(), {{"address", Value::String("x")}});
  // Tells the check that the change of `address` is planned as a replacement.
  korvia2::KindPlanCheck(korvia2::HostKind())(
      d, {tfplugin::PlannedChange::Action::Replace, {"address"}}, meta_);
  ASSERT_EQ(d.Warnings().size(), 1u);
  const common::Error& w = d.Warnings()[0];
  // The count is of all twelve services, not just of the ten listed. A count of zero notifications
  // is spelled out too.
  EXPECT_EQ(w.message(),
            "Replacing Host db1 deletes 12 services and 0 notifications on the server");
  EXPECT_THAT(w.detail(), HasSubstr("db1!s10, db1!s11, db1!s12, db1!s13, db1!s14, db1!s15, "
                                    "db1!s16, db1!s17, db1!s18, db1!s19 and 2 more."));
  EXPECT_THAT(w.detail(), Not(HasSubstr("db10!other")));
  // kInPlace lists `address` for hosts, so this replacement could be avoided, and the detail names
  // the setting that does it.
  EXPECT_THAT(w.detail(), HasSubstr("update_in_place = true"));
}

}  // namespace
