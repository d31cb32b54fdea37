// The look-up of the names a planned object refers to, against the fake
// server: what counts as missing, what is looked up at all, and what it costs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "korvia2/checks/reference_check.h"
#include "support/fake_server.h"
#include "tfplugin/value.h"
#include "unit/fake_server_fixture.h"

namespace {

using testsupport::FakeServer;
using tfplugin::Value;

// Shares one fake server among its tests. The objects planted below, and those the server starts
// with, are the names that count as present; a test builds a planned object, runs it through
// Missing, and compares the names reported and the requests the server recorded. No test plants or
// removes an object, so the tests do not depend on the order they run in.
class ReferenceCheck : public fixture::WithFakeServer<> {
 protected:
  // Runs once, before the first test of the suite. It hides the base's function of the same name,
  // so the base has to be called by hand, and first, because the lines after it already use fake_.
  static void SetUpTestSuite() {
    WithFakeServer::SetUpTestSuite();
    fake_->plantObject("checkcommands", "hostalive", "{}");
    fake_->plantObject("hostgroups", "linux", "{}");
    // The quote in the name has to be escaped inside the filter. The first case of the table
    // expects this group to be found beside "linux", which would fail if the quote ended the
    // filter's string early.
    fake_->plantObject("hostgroups", "we\"b", "{}");
    fake_->plantObject("hosts", "db1", R"({"check_command":"hostalive"})");
    // A service is stored under host and service name joined by "!". The planned objects give
    // "db1" and "ping" in separate attributes, so the look-up has to join them: "ping" is present
    // on db1 but missing on web9.
    fake_->plantObject("services", "db1!ping", R"({"check_command":"hostalive"})");
    fake_->plantObject("users", "ops", "{}");
    fake_->plantObject("notificationcommands", "mail", "{}");
    // Planted for hosts only. The scheduled downtime case names this same template and expects it
    // to be missing, because a template counts only among those of the object's own kind.
    fake_->plantTemplate("hosts", "generic-host");
    fake_->plantObject("timeperiods", "24x7", "{}");
    fake_->plantObject("eventcommands", "restart", "{}");
    fake_->plantObject("servicegroups", "web", "{}");
  }
  // The server outlives each test and records its requests, so without this a count would include
  // those of earlier tests. Faults are not cleared here: a test that adds one must remove it
  // itself.
  void SetUp() override { fake_->clearRequests(); }

  // "attribute=value" of each missing name.
  std::vector<std::string> Missing(const std::string& type, const Value& object,
                                   const Value& prior = Value::Null()) {
    auto server = Client();
    // With prior left at Null the object is checked as a create, so its set references are looked
    // up. A prior object turns the check into an update, where unchanged values are skipped.
    auto missing = korvia2::FindMissingReferences(*server, type, object, prior);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a vector. A failed look-up marks the test as failed here and goes on.
    EXPECT_TRUE(missing) << missing.error().message();
    std::vector<std::string> out;
    // After a failed look-up there is no list to read, so an empty one is returned; the
    // expectation above has already recorded the failure, so it cannot pass for "nothing missing".
    if (missing) {
      for (const auto& m : *missing) out.push_back(m.attribute + "=" + m.value);
    }
    return out;
  }
};

// Lets the table write a list attribute as braces. Strings({}) is an empty list, which is a
// different value from Null; the table has both and expects no look-up for either.
Value Strings(std::vector<std::string> items) { return Value::StringList(items); }

TEST_F(ReferenceCheck, MissingNamesPerKindWithOneListingPerKind) {
  // The missing names are listed in the order they must be reported, and requests is the exact
  // number the server may see. Attributes that name the same kind share a listing: includes and
  // excludes of a time period cost one request together, and the two hosts and two services of a
  // dependency cost two. The count is not simply one per attribute: the host with a typo sets
  // three and expects four.
  struct Case {
    std::string label, type;
    Value object;
    std::vector<std::string> missing;
    size_t requests;
  } cases[] = {
      {"host, all present",
       "korvia2_host",
       Value::Object({{"check_command", Value::String("hostalive")},
                      {"groups", Strings({"linux", "we\"b"})},
                      {"templates", Strings({"generic-host"})}}),
       {},
       3},
      {"host, typo, a missing group and template",
       "korvia2_host",
       Value::Object({{"check_command", Value::String("hostalive2")},
                      {"groups", Strings({"linux", "windows", "mac"})},
                      {"templates", Strings({"generic-host", "gone"})}}),
       {"check_command=hostalive2", "groups=windows", "groups=mac", "templates=gone"},
       4},
      {"unset and unknown values are not looked up",
       "korvia2_host",
       Value::Object({{"check_command", Value::Unknown()},
                      {"groups", Value::Null()},
                      {"templates", Strings({})}}),
       {},
       0},
      // The node's own zone and endpoint exist from the start.
      {"host naming a time period, an event command, an endpoint and a zone",
       "korvia2_host",
       Value::Object({{"check_command", Value::String("hostalive")},
                      {"check_period", Value::String("24x7")},
                      {"event_command", Value::String("restart")},
                      {"command_endpoint", Value::String("vm")},
                      {"zone", Value::String("vm")}}),
       {},
       5},
      {"service naming missing ones, and a missing service group",
       "korvia2_service",
       Value::Object({{"hostname", Value::String("db1")},
                      {"check_command", Value::String("hostalive")},
                      {"check_period", Value::String("nights")},
                      {"event_command", Value::String("restart")},
                      {"command_endpoint", Value::String("node9")},
                      {"zone", Value::String("dmz")},
                      {"groups", Strings({"web", "db"})}}),
       {"check_period=nights", "command_endpoint=node9", "zone=dmz", "groups=db"},
       7},
      {"service of a missing host",
       "korvia2_service",
       Value::Object(
           {{"hostname", Value::String("web1")}, {"check_command", Value::String("hostalive")}}),
       {"hostname=web1"},
       2},
      {"notification of a service, by its composite name",
       "korvia2_notification",
       Value::Object({{"hostname", Value::String("db1")},
                      {"servicename", Value::String("ping")},
                      {"command", Value::String("mail")},
                      {"users", Strings({"ops", "oncall"})}}),
       {"users=oncall"},
       4},
      {"notification of a service that does not exist",
       "korvia2_notification",
       Value::Object({{"hostname", Value::String("db1")},
                      {"servicename", Value::String("http")},
                      {"command", Value::String("sms")}}),
       {"servicename=http", "command=sms"},
       3},
      {"notification naming a missing user group, time period, endpoint and zone",
       "korvia2_notification",
       Value::Object({{"hostname", Value::String("db1")},
                      {"command", Value::String("mail")},
                      {"user_groups", Strings({"oncall"})},
                      {"period", Value::String("nights")},
                      {"command_endpoint", Value::String("sat1")},
                      {"zone", Value::String("dmz")}}),
       // In the order the kind declares the attributes.
       {"command_endpoint=sat1", "period=nights", "user_groups=oncall", "zone=dmz"},
       6},
      {"host group in a missing group, from a missing template, in a missing zone",
       "korvia2_hostgroup",
       Value::Object({{"name", Value::String("web")},
                      {"groups", Strings({"linux", "all"})},
                      {"templates", Strings({"generic-group"})},
                      {"zone", Value::String("dmz")}}),
       {"groups=all", "templates=generic-group", "zone=dmz"},
       3},
      {"user in a missing group and time period",
       "korvia2_user",
       Value::Object({{"name", Value::String("ops")},
                      {"groups", Strings({"admins"})},
                      {"period", Value::String("nights")}}),
       {"groups=admins", "period=nights"},
       2},
      {"dependency: each service looked up on its own host",
       "korvia2_dependency",
       Value::Object({{"child_host_name", Value::String("web9")},
                      {"child_service_name", Value::String("ping")},
                      {"parent_host_name", Value::String("db1")},
                      {"parent_service_name", Value::String("ping")}}),
       {"child_host_name=web9", "child_service_name=ping"},
       2},
      {"scheduled downtime of a service that does not exist",
       "korvia2_scheduleddowntime",
       Value::Object({{"host_name", Value::String("db1")},
                      {"service_name", Value::String("http")},
                      {"templates", Strings({"generic-host"})}}),
       {"service_name=http", "templates=generic-host"},
       3},
      // Every kind's references, nesting included.
      {"time period including and excluding missing ones",
       "korvia2_timeperiod",
       Value::Object(
           {{"includes", Strings({"24x7", "weekend"})}, {"excludes", Strings({"holidays"})}}),
       {"includes=weekend", "excludes=holidays"},
       1},
      {"user group in a missing group",
       "korvia2_usergroup",
       Value::Object({{"groups", Strings({"admins"})}}),
       {"groups=admins"},
       1},
      {"service group in a present and a missing group",
       "korvia2_servicegroup",
       Value::Object({{"groups", Strings({"web", "db"})}}),
       {"groups=db"},
       1},
      {"zone below a missing parent, listing a missing endpoint",
       "korvia2_zone",
       Value::Object({{"parent", Value::String("eu")}, {"endpoints", Strings({"vm", "sat9"})}}),
       {"parent=eu", "endpoints=sat9"},
       2},
      {"event command from a missing template",
       "korvia2_eventcommand",
       Value::Object({{"templates", Strings({"restart-tpl"})}}),
       {"templates=restart-tpl"},
       1},
      {"API user from a missing template, in a missing zone",
       "korvia2_apiuser",
       Value::Object({{"templates", Strings({"api-tpl"})}, {"zone", Value::String("dmz")}}),
       {"templates=api-tpl", "zone=dmz"},
       2},
      {"an object that names nothing",
       "korvia2_user",
       Value::Object({{"name", Value::String("nobody")}}),
       {},
       0},
  };
  for (const Case& c : cases) {
    // Counts are per case. Without this the second case would see 3 + 4 = 7 requests instead of
    // its 4.
    fake_->clearRequests();
    // ElementsAreArray compares the order too, so a change in the order of the declared attributes
    // shows up here. The label tells which case failed, as the loop goes on after a mismatch.
    EXPECT_THAT(Missing(c.type, c.object), ::testing::ElementsAreArray(c.missing)) << c.label;
    EXPECT_EQ(fake_->requests().size(), c.requests) << c.label;
  }
}

TEST_F(ReferenceCheck, AnUpdateLooksUpOnlyWhatChanges) {
  // The group "windows" is not on the server, so a check of the whole object would report it. It
  // is the same in prior and planned, and must therefore be neither reported nor looked up.
  Value prior =
      Value::Object({{"check_command", Value::String("old")}, {"groups", Strings({"windows"})}});
  Value planned =
      Value::Object({{"check_command", Value::String("new")}, {"groups", Strings({"windows"})}});
  EXPECT_THAT(Missing("korvia2_host", planned, prior), ::testing::ElementsAre("check_command=new"));
  // ASSERT, because the next line reads the first request and there must be one. The single
  // request also shows that no listing was sent for the unchanged groups.
  ASSERT_EQ(fake_->requests().size(), 1u);
  // Pins the collection and that just the name is asked for; the text of the filter itself is left
  // open.
  EXPECT_THAT(fake_->requests()[0].path,
              ::testing::StartsWith("/v1/objects/checkcommands?attrs=__name&filter="));
}

TEST_F(ReferenceCheck, AFailedLookUpIsAnErrorNotAMissingName) {
  // Only look-ups of check commands are answered with 403. The command named below is planted, so
  // reporting it as missing would be plainly wrong.
  fake_->addFault(R"({"path_prefix":"/v1/objects/checkcommands","action":"reply","status":403,)"
                  R"("body":"{\"error\":403,\"status\":\"No permission.\"}"})");
  auto server = Client();
  // Called directly and not through Missing, which would fail the test on the very error that is
  // wanted here.
  auto missing = korvia2::FindMissingReferences(
      *server, "korvia2_host", Value::Object({{"check_command", Value::String("hostalive")}}),
      Value::Null());
  // Removed before the result is checked, since the server is shared and SetUp leaves faults in
  // place. A fault left behind would make the other tests' look-ups of check commands fail.
  fake_->clearFaults();
  // False means that the call returned an error. A successful result, even one with an empty list,
  // would be true.
  EXPECT_FALSE(missing);
}

// Needs no fixture, because the text is built from its arguments alone.
TEST(ReferenceCheckText, NamesTheAttributeAndTheValue) {
  // The braces give the attribute, the words for the kind and the missing value, in that order;
  // the second argument is the action that the sentence says will be refused.
  EXPECT_EQ(
      korvia2::MissingReferenceText({"check_command", "check command", "hostalive2"}, "create"),
      "check_command names no check command \"hostalive2\" on the server; the create will "
      "be refused unless this run creates it first");
}

}  // namespace
