// The plan checks of the six kinds against the fake server: the warnings of
// each planned create, replacement and destroy, the requests each costs, and
// look-ups that fail or meet names with control characters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/resources.h"
#include "korvia2/resource/run_memory.h"
#include "support/fake_server.h"
#include "tfplugin/resource_data.h"
#include "unit/fake_server_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::FakeServer;
using tfplugin::Value;
using Action = tfplugin::PlannedChange::Action;

// Runs the plan checks of the registered resources against a fake server whose objects are planted
// once for the suite; requests and faults are cleared before each test. `Check` puts the prior and
// planned values into a `ResourceData`, passes a connection that carries `memory_`, and returns
// the warnings, which `Summaries` and `Details` turn into text to compare. `memory_` stands for
// one plan: checks that share it know what earlier ones planned to delete, so the order of calls
// matters, and unrelated cases need a fresh one.
class PlanCheck : public fixture::WithFakeServer<> {
 protected:
  // Most objects hang on db1, and the expected counts follow from them: adding or changing an
  // object here changes the warnings that the tests expect. The checks are expected to send GET
  // requests alone, so one planting serves the suite.
  static void SetUpTestSuite() {
    WithFakeServer::SetUpTestSuite();
    fake_->plantObject("hostgroups", "linux", "{}");
    fake_->plantObject("checkcommands", "my-ping", "{}");
    fake_->plantObject("users", "ops", "{}");
    // Counts twice: as the one host that lists linux, and with web9 as one of the two hosts that
    // use my-ping.
    fake_->plantObject("hosts", "db1", R"({"check_command":"my-ping","groups":["linux"]})");
    fake_->plantObject("hosts", "web9", R"({"check_command":"my-ping"})");
    // The name holds a real newline character. Its check command is not my-ping, so it stays out
    // of that command's count.
    fake_->plantObject("hosts", "a\nb", R"({"check_command":"hostalive"})");
    fake_->plantObject("services", "db1!http", R"({"check_command":"http"})");
    // Made by an apply rule of the server's configuration, not through the API.
    fake_->plantObject("services", "db1!ping4", R"({"check_command":"my-ping","package":"_etc"})");
    fake_->plantObject("services", "a\nb!x", R"({"check_command":"http"})");
    // Both notifications have the nameless form, one for the host and one for its service. Both
    // list ops, which gives the "2 notifications" in the user's warnings.
    fake_->plantObject("notifications", "db1!db1", R"({"users":["ops"]})");
    fake_->plantObject("notifications", "db1!http!db1-http", R"({"users":["ops"]})");
    fake_->plantObject("dependencies", "db1!up", R"({"parent_host_name":"gw"})");
    // Here db1 is the parent, not the child, yet the dependency goes when db1 or db1!http is
    // deleted. Hence two dependencies for the host, and one for the service, since db1!up names no
    // service.
    fake_->plantObject("dependencies", "web9!on-db",
                       R"({"parent_host_name":"db1","parent_service_name":"http"})");
    fake_->plantObject("scheduleddowntimes", "db1!weekly", "{}");
  }
  // Planting and earlier tests must not add to the request counts, and a fault left by one test
  // must not reach the next. The planted objects stay.
  void SetUp() override {
    fake_->clearRequests();
    fake_->clearFaults();
  }

  // Runs the type's plan check on `prior` -> `planned` (either may be null)
  // and returns the warnings; `inPlace` is the provider's setting.
  std::vector<common::Error> Check(const std::string& type, Action action, const Value& prior,
                                   const Value& planned, std::vector<std::string> replacing = {},
                                   bool inPlace = false) {
    const tfplugin::Resource& resource = registry_.at(type);
    // A list does not move its elements when it grows, so schemas added earlier keep their
    // addresses, and this one outlives the data built on it.
    schemas_.push_back(tfplugin::AnnouncedResourceSchema(resource));
    tfplugin::ResourceData d(schemas_.back(), planned);
    d.SetPrior(prior);
    korvia2::Connection connection{Client(), inPlace};
    // Hands over the fixture's memory, so that successive calls within a test act as checks of the
    // same plan.
    connection.memory = memory_;
    resource.PlanCheck(d, {action, std::move(replacing)}, tfplugin::Meta(connection));
    return d.Warnings();
  }

  // One plan's memory: what the checks before planned to delete.
  std::shared_ptr<korvia2::RunMemory> memory_ = std::make_shared<korvia2::RunMemory>();
  std::map<std::string, tfplugin::Resource> registry_ = korvia2::ResourceRegistry();
  std::list<tfplugin::Schema> schemas_;
};

// Makes objects of string attributes only; the case whose hostname is not yet known builds its
// value directly.
Value Obj(std::map<std::string, std::string> attrs) {
  Value::Entries entries;
  for (const auto& [k, v] : attrs) entries.emplace(k, Value::String(v));
  return Value::Object(std::move(entries));
}

// Keeps the order and number of the warnings, so comparing with a full vector also catches an
// extra one. An empty vector means no warning.
std::vector<std::string> Summaries(const std::vector<common::Error>& warnings) {
  std::vector<std::string> out;
  for (const common::Error& w : warnings) out.push_back(w.message());
  return out;
}

// Joins the details of all warnings, so a text that must be absent is looked for in all of them at
// once.
std::string Details(const std::vector<common::Error>& warnings) {
  std::string out;
  for (const common::Error& w : warnings) out += w.detail() + "\n";
  return out;
}

TEST_F(PlanCheck, WarningsAndRequestsOfEachKindAndChange) {
  const Value db1 = Obj({{"hostname", "db1"}, {"address", "10.0.0.1"}});
  const Value http = Obj({{"hostname", "db1"}, {"name", "http"}});
  const Value linux = Obj({{"name", "linux"}, {"display_name", "Linux"}});
  const Value myPing = Obj({{"name", "my-ping"}, {"command", "/bin/ping"}});
  const Value ops = Obj({{"name", "ops"}, {"email", "ops@example.com"}});
  // Has neither service nor name, so its ID is db1!db1, one of the planted notifications.
  const Value db1Note = Obj({{"hostname", "db1"}, {"command", "mail-host"}});
  // Shared by the replaced host and the created host that exists. It says 1 service although db1
  // has two: db1!ping4 comes from the server's own rules and is reported separately in the detail.
  const std::string hostParts =
      "Replacing Host db1 deletes 1 service, 2 notifications, 2 dependencies and 1 scheduled "
      "downtime on the server";
  struct Case {
    // The label is more than a trace text: the loop compares it with "user with the setting on" to
    // switch `update_in_place` on, so renaming that row would turn the setting off.
    std::string label, type;
    Action action;
    // Null prior for a create, null planned for a destroy.
    Value prior, planned;
    // The attributes that force the replacement. They change the outcome: a host group replaced
    // for `display_name` is warned about, while one replaced for `name` costs no request.
    std::vector<std::string> replacing;
    // Exact number of requests, so an added look-up fails the row. Creating db1 takes 7, one more
    // than the 6 of replacing it, and a new host takes 1.
    size_t requests;
    std::vector<std::string> summaries;
    std::vector<std::string> inDetail = {}, notInDetail = {};
  } cases[] = {
      {"replaced host",
       "korvia2_host",
       Action::Replace,
       db1,
       db1,
       {"address"},
       6,
       {hostParts},
       {"db1!http, db1!db1, db1!http!db1-http, db1!up, web9!on-db, db1!weekly.",
        "The server's own rules made db1!ping4",
        "replace_triggered_by = [<address of the host>.id]", "update_in_place = true"}},
      {"destroyed host", "korvia2_host", Action::Destroy, db1, Value::Null(), {}, 0, {}},
      // A tainted object comes as a create of its own name.
      {"created host that exists",
       "korvia2_host",
       Action::Create,
       Value::Null(),
       db1,
       {},
       7,
       {"Host db1 already exists on the server", hostParts},
       {"the server refuses the create", "terraform import ADDRESS 'db1'"},
       {"update_in_place"}},
      {"created new host",
       "korvia2_host",
       Action::Create,
       Value::Null(),
       Obj({{"hostname", "new1"}}),
       {},
       1,
       {}},
      {"created host named after apply",
       "korvia2_host",
       Action::Create,
       Value::Null(),
       Value::Object({{"hostname", Value::Unknown()}}),
       {},
       0,
       {}},
      {"replaced service",
       "korvia2_service",
       Action::Replace,
       http,
       http,
       {"check_command"},
       5,
       {"Replacing Service db1!http deletes 1 notification and 1 dependency on the server"},
       {"db1!http!db1-http, web9!on-db."},
       {"db1!db1", "weekly"}},
      {"host group with a new display name",
       "korvia2_hostgroup",
       Action::Replace,
       linux,
       linux,
       {"display_name"},
       2,
       {"The server will refuse to delete Hostgroup linux while 1 host lists it"},
       {"Replacing the host group deletes it", ": db1.",
        "or set `update_in_place = true` in the provider block"},
       {"keep its name"}},
      // Refused only while users stay with the old name, which the plan cannot
      // tell (create_before_destroy moves them first): left to the apply.
      {"renamed host group",
       "korvia2_hostgroup",
       Action::Replace,
       linux,
       Obj({{"name", "linux-servers"}}),
       {"name"},
       0,
       {}},
      {"destroyed host group",
       "korvia2_hostgroup",
       Action::Destroy,
       linux,
       Value::Null(),
       {},
       2,
       {"The server will refuse to delete Hostgroup linux while 1 host lists it"},
       {"Destroying the host group deletes it", "groups first."}},
      {"destroyed check command",
       "korvia2_checkcommand",
       Action::Destroy,
       myPing,
       Value::Null(),
       {},
       2,
       {"The server will refuse to delete Checkcommand my-ping while 2 hosts and 1 service use "
        "it"},
       {"Destroying the check command deletes it", "db1, web9, db1!ping4.",
        "`check_command = korvia2_checkcommand.<name>.name`"},
       {"create_before_destroy"}},
      {"renamed check command",
       "korvia2_checkcommand",
       Action::Replace,
       myPing,
       Obj({{"name", "my-ping2"}}),
       {"name"},
       0,
       {}},
      {"user with a new email",
       "korvia2_user",
       Action::Replace,
       ops,
       ops,
       {"email"},
       1,
       {"The server will refuse to delete User ops while 2 notifications list it"},
       {"db1!db1, db1!http!db1-http.", "update_in_place = true"}},
      // With the setting on, email changes in place; what replaces is another attribute.
      {"user with the setting on",
       "korvia2_user",
       Action::Replace,
       ops,
       ops,
       {"email"},
       1,
       {"The server will refuse to delete User ops while 2 notifications list it"},
       {},
       {"update_in_place"}},
      {"replaced notification",
       "korvia2_notification",
       Action::Replace,
       db1Note,
       db1Note,
       {"command"},
       0,
       {}},
      {"created notification that exists",
       "korvia2_notification",
       Action::Create,
       Value::Null(),
       db1Note,
       {},
       1,
       {"Notification db1!db1 already exists on the server"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // `SetUp` clears the log once per test, not per row. Without this the counts would add up, and
    // the second row would see 6 requests where it expects 0.
    fake_->clearRequests();
    memory_ = std::make_shared<korvia2::RunMemory>();  // each case its own plan
    auto warnings = Check(c.type, c.action, c.prior, c.planned, c.replacing,
                          c.label == "user with the setting on");
    EXPECT_EQ(Summaries(warnings), c.summaries);
    for (const std::string& text : c.inDetail) EXPECT_THAT(Details(warnings), HasSubstr(text));
    for (const std::string& text : c.notInDetail) {
      EXPECT_THAT(Details(warnings), Not(HasSubstr(text)));
    }
    EXPECT_EQ(fake_->requests().size(), c.requests);
    // A plan must leave the server as it is, so a check may read but not write.
    for (const auto& r : fake_->requests()) EXPECT_EQ(r.method, "GET") << r.path;
  }
}

// Terraform plans a destroy's dependants first: users that the same plan
// deletes are no reason for a warning, those it keeps still are.
TEST_F(PlanCheck, UsersThatTheSamePlanDeletesAreNotWarnedAbout) {
  const Value ops = Obj({{"name", "ops"}});
  const Value hostNote = Obj({{"hostname", "db1"}, {"command", "mail-host"}});
  const Value serviceNote = Obj({{"hostname", "db1"}, {"servicename", "http"}});
  // Gives no warning itself, but the shared memory now holds db1!db1 as planned for deletion.
  EXPECT_EQ(Summaries(Check("korvia2_notification", Action::Destroy, hostNote, Value::Null())),
            std::vector<std::string>{});
  // Two notifications list ops on the server. The one destroyed above is left out, so the warning
  // counts 1 and names only db1!http!db1-http.
  auto kept = Check("korvia2_user", Action::Destroy, ops, Value::Null());
  EXPECT_EQ(Summaries(kept), std::vector<std::string>{"The server will refuse to delete User ops "
                                                      "while 1 notification lists it"});
  EXPECT_THAT(Details(kept), HasSubstr(": db1!http!db1-http."));

  // Called for its effect on the memory, so the warnings are dropped. A replacement deletes the
  // old object too and counts like a destroy, which leaves no notification to warn about below.
  Check("korvia2_notification", Action::Replace, serviceNote, serviceNote, {"command"});
  EXPECT_EQ(Summaries(Check("korvia2_user", Action::Destroy, ops, Value::Null())),
            std::vector<std::string>{});
}

TEST_F(PlanCheck, AHostNameWithANewlineIsLookedUpAsItIs) {
  // Cut at the newline, the filter was answered 404 and taken as "nothing".
  const Value host = Obj({{"hostname", "a\nb"}});
  auto warnings = Check("korvia2_host", Action::Replace, host, host, {"address"});
  // The planted a\nb!x must be found under the full name. The sentence states the notifications
  // even at 0, while kinds such as dependencies are left out when there are none.
  ASSERT_EQ(Summaries(warnings),
            std::vector<std::string>{
                "Replacing Host a\nb deletes 1 service and 0 notifications on the server"});
  EXPECT_THAT(warnings[0].detail(), HasSubstr(": a\nb!x."));
}

TEST_F(PlanCheck, ALookUpNotMadeStillPlansWithAWarning) {
  // The prefix matches the dependency look-up alone; the host's other look-ups are answered as
  // usual.
  fake_->addFault(R"({"path_prefix":"/v1/objects/dependencies?","status":404,)"
                  R"("body":"{\"error\":404,\"status\":\"No objects found.\"}"})");
  const Value db1 = Obj({{"hostname", "db1"}});
  auto host = Check("korvia2_host", Action::Replace, db1, db1, {"address"});
  // One failed look-up replaces the whole count: the single warning gives no partial numbers, and
  // its detail lists in general terms what goes with the host.
  ASSERT_EQ(Summaries(host),
            std::vector<std::string>{"Could not check what replacing Host db1 deletes"});
  EXPECT_THAT(host[0].detail(), HasSubstr("dependency.child_host_name"));
  EXPECT_THAT(host[0].detail(), HasSubstr("its services, notifications, dependencies, "
                                          "scheduled downtimes and runtime downtimes on the "
                                          "server with it"));

  // Removes the narrow fault before adding one whose prefix covers the look-ups of all object
  // types.
  fake_->clearFaults();
  fake_->addFault(R"({"path_prefix":"/v1/objects/","status":500,)"
                  R"("body":"{\"error\":500,\"status\":\"Internal error\"}"})");
  const Value myPing = Obj({{"name", "my-ping"}});
  auto command = Check("korvia2_checkcommand", Action::Destroy, myPing, Value::Null());
  ASSERT_EQ(Summaries(command),
            std::vector<std::string>{"Could not check whether hosts and services use "
                                     "Checkcommand my-ping"});
  EXPECT_THAT(command[0].detail(), HasSubstr("Internal error"));
  // The fault is still in force. The user ops is planted, but since the look-up failed, the
  // warning says that its existence is unknown, not that it exists.
  auto create = Check("korvia2_user", Action::Create, Value::Null(), Obj({{"name", "ops"}}));
  ASSERT_EQ(Summaries(create),
            std::vector<std::string>{"Could not check whether User ops exists on the server"});
}

}  // namespace
