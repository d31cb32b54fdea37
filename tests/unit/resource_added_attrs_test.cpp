// The attributes that host groups, users, check commands and notifications
// gained beyond their first set, one row each: what a create sends beside
// the old body, what a refresh and an import read back, how a change is
// made, and that leaving one out keeps the old body and reads no fill-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvia2/resource/resources.h"
#include "tfplugin/plan.h"
#include "unit/fake_server_fixture.h"
#include "unit/plan_support.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::Line;
using resourcetest::StringMap;
using resourcetest::Strings;
using ::testing::ElementsAre;
using testsupport::FakeServer;
using tfplugin::Value;
using JSON = apiclient::json::Value;

// What each kind needs in every case: its name, its required attributes and
// the objects it names on the server.
struct Base {
  std::string collection, id;
  Value::Entries planned;
  std::vector<std::vector<std::string>> needs = {};
};

const std::map<std::string, Base>& Bases() {
  static const std::map<std::string, Base> bases = {
      {"korvia2_hostgroup",
       {"hostgroups",
        "linux",
        {{"name", Value::String("linux")}, {"display_name", Value::String("Linux")}}}},
      {"korvia2_user",
       {"users",
        "ops",
        {{"name", Value::String("ops")}, {"email", Value::String("ops@example.com")}}}},
      {"korvia2_checkcommand",
       {"checkcommands",
        "my-ping",
        {{"name", Value::String("my-ping")},
         {"command", Value::String("/bin/ping")},
         {"templates", Strings({})}}}},
      {"korvia2_notification",
       {"notifications",
        "db1!disk!db1-disk",
        {{"hostname", Value::String("db1")},
         {"servicename", Value::String("disk")},
         {"command", Value::String("mail-service")},
         {"users", Strings({"alice"})},
         {"interval", Value::Int(1800)}},
        {{"hosts", "db1", "{}"}, {"services", "db1!disk", "{}"}}}},
  };
  return bases;
}

struct Row {
  std::string type, attr;
  Value value;
  std::string key, sent;  // the server key and its JSON in the create body
  Value changed;          // null: create-only, a change replaces
  std::string changedSent = {};
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"korvia2_hostgroup", "action_url", Value::String("https://x/a"), "action_url",
       R"("https://x/a")", Value::String("https://x/b"), R"("https://x/b")"},
      {"korvia2_hostgroup", "groups", Strings({"all", "servers"}), "groups", R"(["all","servers"])",
       Value::Null()},
      {"korvia2_hostgroup", "notes", Value::String("Linux boxes"), "notes", R"("Linux boxes")",
       Value::String("Unix boxes"), R"("Unix boxes")"},
      {"korvia2_hostgroup", "notes_url", Value::String("https://x/n"), "notes_url",
       R"("https://x/n")", Value::String("https://x/m"), R"("https://x/m")"},
      {"korvia2_hostgroup", "vars", StringMap({{"os", "linux"}}), "vars", R"({"os":"linux"})",
       StringMap({{"os", "bsd"}}), R"({"os":"bsd"})"},
      {"korvia2_hostgroup", "typed_vars",
       Value::Object({{"ports", Value::Tuple({Value::Int(22)})}}), "vars", R"({"ports":[22]})",
       Value::Object({{"ports", Value::Tuple({Value::Int(80)})}}), R"({"ports":[80]})"},
      {"korvia2_hostgroup", "templates", Strings({"generic-group"}), "templates",
       R"(["generic-group"])", Value::Null()},
      {"korvia2_hostgroup", "zone", Value::String("dmz"), "zone", R"("dmz")", Value::Null()},

      {"korvia2_user", "display_name", Value::String("Operations"), "display_name",
       R"("Operations")", Value::String("Ops"), R"("Ops")"},
      {"korvia2_user", "enable_notifications", Value::Bool(false), "enable_notifications", "false",
       Value::Bool(true), "true"},
      {"korvia2_user", "groups", Strings({"admins"}), "groups", R"(["admins"])", Value::Null()},
      {"korvia2_user", "pager", Value::String("+100"), "pager", R"("+100")", Value::String("+200"),
       R"("+200")"},
      {"korvia2_user", "period", Value::String("24x7"), "period", R"("24x7")",
       Value::String("workhours"), R"("workhours")"},
      {"korvia2_user", "states", Value::StringSet({"Critical", "OK"}), "states",
       R"(["Critical","OK"])", Value::StringSet({"Down"}), R"(["Down"])"},
      {"korvia2_user", "types", Value::StringSet({"Problem", "Recovery"}), "types",
       R"(["Problem","Recovery"])", Value::StringSet({"Custom"}), R"(["Custom"])"},
      {"korvia2_user", "vars", StringMap({{"team", "a"}}), "vars", R"({"team":"a"})",
       StringMap({{"team", "b"}}), R"({"team":"b"})"},
      {"korvia2_user", "typed_vars", Value::Object({{"level", Value::Int(2)}}), "vars",
       R"({"level":2})", Value::Object({{"level", Value::Int(3)}}), R"({"level":3})"},
      {"korvia2_user", "templates", Strings({"generic-user"}), "templates", R"(["generic-user"])",
       Value::Null()},
      {"korvia2_user", "zone", Value::String("dmz"), "zone", R"("dmz")", Value::Null()},

      {"korvia2_checkcommand", "env", StringMap({{"HOST", "$host.name$"}}), "env",
       R"({"HOST":"$host.name$"})", StringMap({{"HOST", "$address$"}}), R"({"HOST":"$address$"})"},
      {"korvia2_checkcommand", "timeout", Value::Int(30), "timeout", "30", Value::Int(45), "45"},
      {"korvia2_checkcommand", "vars", StringMap({{"warn", "5"}}), "vars", R"({"warn":"5"})",
       StringMap({{"warn", "6"}}), R"({"warn":"6"})"},
      {"korvia2_checkcommand", "typed_vars", Value::Object({{"warn", Value::Int(5)}}), "vars",
       R"({"warn":5})", Value::Object({{"warn", Value::Bool(true)}}), R"({"warn":true})"},
      {"korvia2_checkcommand", "zone", Value::String("dmz"), "zone", R"("dmz")", Value::Null()},

      {"korvia2_notification", "command_endpoint", Value::String("sat1"), "command_endpoint",
       R"("sat1")", Value::String("sat2"), R"("sat2")"},
      {"korvia2_notification", "period", Value::String("24x7"), "period", R"("24x7")",
       Value::String("workhours"), R"("workhours")"},
      {"korvia2_notification", "states", Value::StringSet({"Critical", "Warning"}), "states",
       R"(["Critical","Warning"])", Value::StringSet({"Critical"}), R"(["Critical"])"},
      {"korvia2_notification", "types", Value::StringSet({"Problem", "Recovery"}), "types",
       R"(["Problem","Recovery"])", Value::StringSet({"Problem"}), R"(["Problem"])"},
      {"korvia2_notification", "times",
       Value::Object({{"begin", Value::Int(300)}, {"end", Value::Int(3600)}}), "times",
       R"({"begin":300,"end":3600})", Value::Object({{"begin", Value::Int(600)}}),
       R"({"begin":600})"},
      {"korvia2_notification", "user_groups", Strings({"oncall", "admins"}), "user_groups",
       R"(["oncall","admins"])", Strings({"admins"}), R"(["admins"])"},
      {"korvia2_notification", "zone", Value::String("dmz"), "zone", R"("dmz")", Value::Null()},
  };
  return rows;
}

class AddedAttributes : public resourcetest::WithProvider<> {
 protected:
  const tfplugin::Resource& Resource(const std::string& type) const { return resources_.at(type); }
  tfplugin::Schema Schema(const std::string& type) const {
    return tfplugin::AnnouncedResourceSchema(Resource(type));
  }
  static Value Whole(const tfplugin::Schema& schema, Value::Entries attrs) {
    for (const tfplugin::Attribute& a : schema.attributes) attrs.try_emplace(a.name);
    return Value::Object(std::move(attrs));
  }
  // An empty server but for what the kind needs and the objects the rows
  // name; no requests seen.
  static void Reset(const Base& base) {
    fake_->reset();
    for (const auto& need : base.needs) fake_->plantObject(need[0], need[1], need[2]);
    for (const char* group : {"all", "servers"}) fake_->plantObject("hostgroups", group, "{}");
    for (const char* group : {"admins", "oncall"}) fake_->plantObject("usergroups", group, "{}");
    for (const char* period : {"24x7", "workhours"})
      fake_->plantObject("timeperiods", period, "{}");
    for (const char* node : {"sat1", "sat2"}) fake_->plantObject("endpoints", node, "{}");
    fake_->plantObject("zones", "dmz", R"({"parent":"vm"})");
    fake_->plantTemplate("hostgroups", "generic-group");
    fake_->plantTemplate("users", "generic-user");
    fake_->clearRequests();
  }
  // Creates the object and returns the create's body, parsed.
  JSON Created(const std::string& type, const Value& planned) {
    tfplugin::ResourceData d(Schema(type), planned);
    EXPECT_NO_ERROR(Resource(type).Create(d, meta_));
    auto log = fake_->requests();
    EXPECT_FALSE(log.empty());
    if (log.empty()) return JSON();
    auto body = apiclient::json::Parse(log.front().body);
    EXPECT_TRUE(body.ok()) << log.front().body;
    return body.ok() ? *body : JSON();
  }

  std::map<std::string, tfplugin::Resource> resources_ = korvia2::ResourceRegistry();
};

// Set, the attribute joins the old create body under its key; a refresh and
// an import read it back as configured.
TEST_F(AddedAttributes, ASetAttributeIsSentAndReadBack) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.type + "." + row.attr);
    const Base& base = Bases().at(row.type);
    tfplugin::Schema schema = Schema(row.type);
    Reset(base);
    JSON old = Created(row.type, Whole(schema, base.planned));

    Reset(base);
    Value::Entries planned = base.planned;
    planned[row.attr] = row.value;
    JSON body = Created(row.type, Whole(schema, planned));
    ASSERT_TRUE(old.isObject() && body.isObject());
    JSON::Object want = old.asObject();
    JSON::Object attrs = want["attrs"].asObject();
    attrs[row.key] = *apiclient::json::Parse(row.sent);
    want["attrs"] = JSON(std::move(attrs));
    // Templates go to the top level too, where the server imports them.
    if (row.key == "templates") want["templates"] = *apiclient::json::Parse(row.sent);
    EXPECT_EQ(apiclient::json::Write(body), apiclient::json::Write(JSON(std::move(want))));

    Value stored = Whole(schema, planned);
    stored.setAttr(tfplugin::kIdAttribute, Value::String(base.id));
    tfplugin::ResourceData refreshed(schema, stored);
    EXPECT_NO_ERROR(Resource(row.type).Read(refreshed, meta_));
    // As Terraform gets it: an empty map read for a null one is the same.
    EXPECT_EQ(tfplugin::NormalizeRefreshed(schema, stored, refreshed.value()), stored)
        << resourcetest::Show(refreshed.value());
    tfplugin::ResourceData imported(schema, Whole(schema, {{"id", Value::String(base.id)}}));
    EXPECT_NO_ERROR(Resource(row.type).Import(imported, meta_));
    EXPECT_EQ(imported.value().attr(row.attr), row.value)
        << resourcetest::Show(imported.value().attr(row.attr));
  }
}

// A change is one update of the attribute alone where the server modifies
// it (with update_in_place on; a replacement with it off); groups, templates
// and zone the server sets only at create, so a change replaces.
TEST_F(AddedAttributes, AChangeIsMadeInPlaceOrReplacesAsTheServerAllows) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.type + "." + row.attr);
    const Base& base = Bases().at(row.type);
    tfplugin::Schema schema = Schema(row.type);
    const tfplugin::Attribute* a = schema.Find(row.attr);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->optional && a->computed);
    bool createOnly = row.changed.isNull();
    EXPECT_TRUE(plantest::ChangeReplaces(*a, false));
    EXPECT_EQ(plantest::ChangeReplaces(*a, true), createOnly);
    if (createOnly) continue;

    Reset(base);
    Value::Entries planned = base.planned;
    planned[row.attr] = row.value;
    Created(row.type, Whole(schema, planned));
    Value stored = Whole(schema, planned);
    stored.setAttr(tfplugin::kIdAttribute, Value::String(base.id));
    Value after = stored;
    after.setAttr(row.attr, row.changed);
    fake_->clearRequests();
    tfplugin::ResourceData updated(schema, after);
    updated.SetPrior(stored);
    EXPECT_NO_ERROR(Resource(row.type).Update(updated, meta_));
    auto log = fake_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(Line(log[0]), "POST /v1/objects/" + base.collection + "/" + base.id);
    EXPECT_EQ(log[0].body, R"({"attrs":{")" + row.key + R"(":)" + row.changedSent + "}}");
    tfplugin::ResourceData reread(schema, after);
    EXPECT_NO_ERROR(Resource(row.type).Read(reread, meta_));
    EXPECT_EQ(tfplugin::NormalizeRefreshed(schema, after, reread.value()), after)
        << resourcetest::Show(reread.value());
  }
}

// Left out, nothing is sent and nothing is read: a refresh keeps null, so the
// plan shows no change against what the server filled in, and an import
// leaves the fill-ins out of generated configuration.
TEST_F(AddedAttributes, ALeftOutAttributeReadsNoFillIn) {
  for (const auto& [type, base] : Bases()) {
    SCOPED_TRACE(type);
    tfplugin::Schema schema = Schema(type);
    Reset(base);
    Value planned = Whole(schema, base.planned);
    tfplugin::ResourceData created(schema, planned);
    ASSERT_NO_FATAL_FAILURE(EXPECT_NO_ERROR(Resource(type).Create(created, meta_)));
    Value stored = planned;
    stored.setAttr(tfplugin::kIdAttribute, Value::String(base.id));
    tfplugin::ResourceData refreshed(schema, stored);
    EXPECT_NO_ERROR(Resource(type).Read(refreshed, meta_));
    EXPECT_EQ(tfplugin::NormalizeRefreshed(schema, stored, refreshed.value()), stored)
        << resourcetest::Show(refreshed.value());
    tfplugin::ResourceData imported(schema, Whole(schema, {{"id", Value::String(base.id)}}));
    EXPECT_NO_ERROR(Resource(type).Import(imported, meta_));
    for (const Row& row : Rows()) {
      if (row.type != type) continue;
      // The node's zone, where the server puts the object, is no value of its own either.
      EXPECT_EQ(imported.value().attr(row.attr), Value::Null())
          << row.attr << ": " << resourcetest::Show(imported.value().attr(row.attr));
    }
    // The config leaves them out: the plan keeps the state's nulls.
    auto plan = plantest::PlanWith(false, schema, stored, stored, Whole(schema, base.planned));
    EXPECT_TRUE(plan.requiresReplace.empty());
    EXPECT_EQ(plan.planned, stored);
  }
}

// The server's own values, set explicitly, are kept by a refresh but left
// out by an import, as when they were left out.
TEST_F(AddedAttributes, TheServersOwnValuesImportAsLeftOut) {
  struct Case {
    std::string type, attr;
    Value value;
  } cases[] = {
      {"korvia2_user", "enable_notifications", Value::Bool(true)},
      {"korvia2_user", "display_name", Value::String("ops")},
      {"korvia2_checkcommand", "timeout", Value::Int(60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + "." + c.attr);
    const Base& base = Bases().at(c.type);
    tfplugin::Schema schema = Schema(c.type);
    Reset(base);
    Value::Entries planned = base.planned;
    planned[c.attr] = c.value;
    Created(c.type, Whole(schema, planned));
    Value stored = Whole(schema, planned);
    stored.setAttr(tfplugin::kIdAttribute, Value::String(base.id));
    tfplugin::ResourceData refreshed(schema, stored);
    EXPECT_NO_ERROR(Resource(c.type).Read(refreshed, meta_));
    EXPECT_EQ(tfplugin::NormalizeRefreshed(schema, stored, refreshed.value()), stored)
        << resourcetest::Show(refreshed.value());
    tfplugin::ResourceData imported(schema, Whole(schema, {{"id", Value::String(base.id)}}));
    EXPECT_NO_ERROR(Resource(c.type).Import(imported, meta_));
    EXPECT_TRUE(imported.value().attr(c.attr).isNull());
  }
}

TEST_F(AddedAttributes, AValueOfTheWrongTypeFailsTheRefreshNamingIt) {
  struct Case {
    std::string type, attr;
    Value value;
    std::string record, message;
  } cases[] = {
      {"korvia2_checkcommand", "env", StringMap({{"A", "1"}}), R"({"env":{"A":1}})",
       R"(the server's "env" is not an object of strings)"},
      {"korvia2_checkcommand", "timeout", Value::Int(30), R"({"timeout":"long"})",
       R"(the server's "timeout" is not a number)"},
      {"korvia2_user", "states", Value::StringSet({"OK"}), R"({"states":"OK"})",
       R"(the server's "states" is not a list of strings)"},
      {"korvia2_user", "enable_notifications", Value::Bool(true),
       R"({"enable_notifications":"yes"})",
       R"(the server's "enable_notifications" is not a boolean)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + "." + c.attr);
    const Base& base = Bases().at(c.type);
    tfplugin::Schema schema = Schema(c.type);
    Reset(base);
    std::string path = "/v1/objects/" + base.collection + "/" + base.id;
    fake_->addFault(R"({"action":"reply","method":"GET","path":")" + path +
                    R"(","status":200,"body":)" +
                    apiclient::json::Write(JSON(R"({"results":[{"name":")" + base.id +
                                                R"(","attrs":)" + c.record + "}]}")) +
                    "}");
    Value::Entries entries = base.planned;
    entries[c.attr] = c.value;
    entries["id"] = Value::String(base.id);
    Value stored = Whole(schema, entries);
    tfplugin::ResourceData d(schema, stored);
    common::MaybeError err = Resource(c.type).Read(d, meta_);
    ASSERT_TRUE(err.has_value());
    EXPECT_THAT(err->message(), ::testing::HasSubstr(c.message));
    EXPECT_DATA(d, stored);
  }
}

}  // namespace
