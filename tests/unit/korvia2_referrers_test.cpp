// Look-ups of what refers to an object, against the fake server: what each
// relation finds, what it sends, and a look-up that fails or is answered 404.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "korvia2/checks/referrers.h"
#include "support/fake_server.h"
#include "unit/fake_server_fixture.h"

namespace korvia2 {
namespace {

using ::testing::HasSubstr;
using testsupport::FakeServer;
using Names = std::vector<std::string>;

// "collection/name", with "*" after a generated one.
Names Show(const std::vector<Referrer>& referrers) {
  Names out;
  for (const Referrer& r : referrers) {
    // The star makes the generated flag part of the compared text, so a wrong flag fails the same
    // comparison as a wrong name.
    out.push_back(r.collection + "/" + r.name + (r.generated ? "*" : ""));
  }
  // Sorted so that the order of the look-ups does not matter to the tests. Expected lists must
  // therefore be written in sorted order, where "hostgroups/..." comes before "hosts/...".
  std::sort(out.begin(), out.end());
  return out;
}

// Plants one set of objects for the whole suite and gives each test a new client. The objects are
// chosen so that each relation has something to find and something similar to leave out; adding
// one can change the expected lists of several cases.
class ReferrersTest : public fixture::WithFakeServer<> {
 protected:
  static void SetUpTestSuite() {
    WithFakeServer::SetUpTestSuite();
    // web01 with two services, one made by the server's rules; db1 beside it.
    fake_->plantObject("hosts", "web01", R"({"check_command":"hostalive","groups":["linux"]})");
    fake_->plantObject("hosts", "db1", R"({"check_command":"my-ping"})");
    fake_->plantObject("hosts", "a\nb", R"({"check_command":"my-ping"})");
    // The attributes planted here leave out the host's name. The look-ups filter by host and
    // service name, and the expected results rely on both following from the parts of the object's
    // name.
    fake_->plantObject("services", "web01!http", R"({"check_command":"http"})");
    // The package is what marks this service as generated, so it is shown as
    // "services/web01!ping*" while its neighbours carry no star.
    fake_->plantObject("services", "web01!ping", R"({"check_command":"my-ping","package":"_etc"})");
    fake_->plantObject("services", "db1!http", R"({"check_command":"http"})");
    fake_->plantObject("services", "a\nb!x", R"({"check_command":"http"})");
    // Belongs to the host itself, having no service part. It must turn up for web01 but not for
    // the service web01!http.
    fake_->plantObject("notifications", "web01!mail", R"({"users":["bob"]})");
    fake_->plantObject("notifications", "web01!http!mail", R"({"users":["alice","bob"]})");
    fake_->plantObject("notifications", "db1!http!mail", R"({"users":["alice"]})");
    // Its name places it under db1, so web01 finds it only through the parent's host name.
    fake_->plantObject("dependencies", "db1!on-web", R"({"parent_host_name":"web01"})");
    // Child is the service web01!http and parent the service db1!http, so it is expected among the
    // parts of both.
    fake_->plantObject("dependencies", "web01!http!on-db",
                       R"({"parent_host_name":"db1","parent_service_name":"http"})");
    // Has web01 as child and as parent, so both dependency look-ups for that host match it, yet it
    // is expected once in the result.
    fake_->plantObject("dependencies", "web01!self",
                       R"({"parent_host_name":"web01","parent_service_name":"http"})");
    fake_->plantObject("scheduleddowntimes", "web01!backup", "{}");
    fake_->plantObject("scheduleddowntimes", "web01!http!backup", "{}");
    fake_->plantObject("checkcommands", "my-ping", "{}");
    fake_->plantObject("users", "alice", "{}");
    fake_->plantObject("hostgroups", "linux", "{}");
    // Runtime downtimes of the host and of its service.
    fake_->plantObject("downtimes", "web01!d1", R"({"end_time":4102444800})");
    fake_->plantObject("downtimes", "web01!http!d2", R"({"end_time":4102444800})");
    // Nesting: a group inside a group, a time period that includes another,
    // a zone below another.
    fake_->plantObject("hostgroups", "linux-all", R"({"groups":["linux"]})");
    fake_->plantObject("timeperiods", "weekdays", "{}");
    fake_->plantObject("timeperiods", "work", R"({"includes":["weekdays"]})");
    // Excluding a time period counts as using it, just as including it does: "weekdays" is
    // expected to be used by both "off" and "work".
    fake_->plantObject("timeperiods", "off", R"({"excludes":["weekdays"]})");
    fake_->plantObject("zones", "eu", "{}");
    fake_->plantObject("zones", "eu-west", R"({"parent":"eu"})");
    // A zone whose object is held in another zone's configuration.
    fake_->plantObject("zones", "eu-south", R"({"parent":"eu-west","zone":"eu"})");
  }
  // Faults are cleared here as well as requests, so a test may end, or stop at a failed ASSERT,
  // with a fault still set without disturbing the next one.
  void SetUp() override {
    fake_->clearRequests();
    fake_->clearFaults();
    server_ = Client();
  }
};

TEST_F(ReferrersTest, FindsPartsAndUsersOfEachKind) {
  // Parts are the objects attached to a host or service, including dependencies that have it as
  // parent; users are objects that name it in an attribute. In this table no object has both.
  struct Case {
    std::string collection, name;
    Names parts, users;
    // A host takes six: services, notifications, scheduled downtimes, downtimes, and dependencies
    // twice, once as child and once as parent. A service takes the same without the services, so
    // five. Nothing refers to a notification, so it takes none.
    size_t requests;  // listings sent
  } cases[] = {
      {"hosts",
       "web01",
       {"dependencies/db1!on-web", "dependencies/web01!http!on-db", "dependencies/web01!self",
        "downtimes/web01!d1", "downtimes/web01!http!d2", "notifications/web01!http!mail",
        "notifications/web01!mail", "scheduleddowntimes/web01!backup",
        "scheduleddowntimes/web01!http!backup", "services/web01!http", "services/web01!ping*"},
       {},
       6},
      // The same host name on other objects' services does not count.
      {"services",
       "web01!http",
       {"dependencies/web01!http!on-db", "dependencies/web01!self", "downtimes/web01!http!d2",
        "notifications/web01!http!mail", "scheduleddowntimes/web01!http!backup"},
       {},
       5},
      {"services",
       "db1!http",
       {"dependencies/web01!http!on-db", "notifications/db1!http!mail"},
       {},
       5},
      {"services", "web01!ping", {}, {}, 5},
      {"checkcommands", "my-ping", {}, {"hosts/a\nb", "hosts/db1", "services/web01!ping*"}, 2},
      {"users", "alice", {}, {"notifications/db1!http!mail", "notifications/web01!http!mail"}, 1},
      {"hostgroups", "linux", {}, {"hostgroups/linux-all", "hosts/web01"}, 2},
      {"timeperiods", "weekdays", {}, {"timeperiods/off", "timeperiods/work"}, 7},
      // The zones' parents and their own zone, and every other kind's zone.
      {"zones", "eu", {}, {"zones/eu-south", "zones/eu-west"}, 17},
      {"notifications", "web01!mail", {}, {}, 0},
      // A newline in the name reaches the filter as an escape, not as a cut.
      {"hosts", "a\nb", {"services/a\nb!x"}, {}, 6},
      {"checkcommands", "unused", {}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collection + "/" + c.name);
    // Without this the counts would add up from case to case: the second would see 6 + 5 = 11
    // instead of 5.
    fake_->clearRequests();
    auto found = FindReferrers(*server_, c.collection, c.name);
    // ASSERT, because the lines below read the result, which does not exist after an error.
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_EQ(Show(found->parts), c.parts);
    EXPECT_EQ(Show(found->users), c.users);
    EXPECT_EQ(fake_->requests().size(), c.requests);
  }
}

// Each look-up asks for the name and the package, never for whole objects; a
// service's referrers are selected by both names, joined with && (a space
// sent as %20: the server reads no "+" as a space).
TEST_F(ReferrersTest, LookUpsAskOnlyForTheAttributesTheyRead) {
  // Paths are compared whole and in order, so the sequence of the look-ups is fixed too. Decoded,
  // the first filter reads notification.host_name=="web01" && notification.service_name=="http":
  // the name web01!http is split at the "!". For a list attribute the test is turned round, as in
  // "linux" in host.groups.
  struct Case {
    std::string collection, name;
    std::vector<std::string> paths;
  } cases[] = {
      {"services",
       "web01!http",
       {"/v1/objects/notifications?attrs=__name&attrs=package&filter=notification.host_name"
        "%3D%3D%22web01%22%20%26%26%20notification.service_name%3D%3D%22http%22",
        "/v1/objects/dependencies?attrs=__name&attrs=package&filter=dependency.child_host_name"
        "%3D%3D%22web01%22%20%26%26%20dependency.child_service_name%3D%3D%22http%22",
        "/v1/objects/dependencies?attrs=__name&attrs=package&filter=dependency.parent_host_name"
        "%3D%3D%22web01%22%20%26%26%20dependency.parent_service_name%3D%3D%22http%22",
        "/v1/objects/scheduleddowntimes?attrs=__name&attrs=package&filter=scheduleddowntime."
        "host_name%3D%3D%22web01%22%20%26%26%20scheduleddowntime.service_name%3D%3D%22http%22",
        "/v1/objects/downtimes?attrs=__name&attrs=package&filter=downtime.host_name"
        "%3D%3D%22web01%22%20%26%26%20downtime.service_name%3D%3D%22http%22"}},
      {"hostgroups",
       "linux",
       {"/v1/objects/hosts?attrs=__name&attrs=package&filter=%22linux%22%20in%20host.groups",
        "/v1/objects/hostgroups?attrs=__name&attrs=package&filter=%22linux%22%20in%20hostgroup."
        "groups"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collection + "/" + c.name);
    fake_->clearRequests();
    // Only success matters here; what was found is covered by the test above.
    ASSERT_TRUE(FindReferrers(*server_, c.collection, c.name));
    std::vector<std::string> paths;
    for (const auto& r : fake_->requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, c.paths);
  }
}

TEST_F(ReferrersTest, ALookUpNotMadeIsAnError) {
  // A 404 means the server could not use the filter: never "nothing refers to it".
  fake_->addFault(R"({"path_prefix":"/v1/objects/services?","status":404,)"
                  R"("body":"{\"error\":404,\"status\":\"No objects found.\"}"})");
  // Users of a check command are sought among hosts and services. The listing of hosts is not
  // faulted and would find db1, but a partial answer must not be returned as if it were complete.
  auto notFound = FindReferrers(*server_, "checkcommands", "my-ping");
  ASSERT_FALSE(notFound);
  // The message quotes the filter with its quotes escaped, so the text searched for contains a
  // backslash before each quote.
  EXPECT_THAT(notFound.error().message(), HasSubstr("service.check_command==\\\"my-ping\\\""));
  EXPECT_THAT(notFound.error().message(), HasSubstr("listing of services"));

  // Removes the 404 so that the next failure can come only from the new fault.
  fake_->clearFaults();
  fake_->addFault(R"({"path_prefix":"/v1/objects/notifications","status":500,)"
                  R"("body":"{\"error\":500,\"status\":\"Internal error\"}"})");
  auto refused = FindReferrers(*server_, "users", "alice");
  ASSERT_FALSE(refused);
  // For a status other than 404 the error is exactly the server's own status text, with nothing
  // added.
  EXPECT_EQ(refused.error().message(), "Internal error");

  EXPECT_FALSE(FindReferrers(*server_, "services", "no-host-part"));
  // The fault on notifications is still set. A zone's look-ups cover that kind too, so one refused
  // listing among many is enough to make the whole call an error.
  EXPECT_FALSE(FindReferrers(*server_, "zones", "z"));
}

// Whose cascading delete takes an object along, from its attributes as the
// server names them.
TEST(ReferrersCascadeOwners, AreTheHostsAndServicesThatHoldTheObject) {
  using Attrs = std::map<std::string, std::string, std::less<>>;
  // The owners are compared in order: hosts before services, and child before parent within each.
  // A dependency of web01!http on db1!pg has four owners, while one whose child and parent are
  // both web01 has that host once. A host has none, even if a host_name is given.
  struct Case {
    std::string collection;
    Attrs attrs;
    std::vector<ObjectRef> owners;
  } cases[] = {
      {"services", {{"host_name", "web01"}}, {{"hosts", "web01"}}},
      {"notifications", {{"host_name", "web01"}, {"service_name", ""}}, {{"hosts", "web01"}}},
      {"notifications",
       {{"host_name", "web01"}, {"service_name", "http"}},
       {{"hosts", "web01"}, {"services", "web01!http"}}},
      {"dependencies",
       {{"child_host_name", "web01"},
        {"child_service_name", "http"},
        {"parent_host_name", "db1"},
        {"parent_service_name", "pg"}},
       {{"hosts", "web01"}, {"hosts", "db1"}, {"services", "web01!http"}, {"services", "db1!pg"}}},
      {"dependencies",
       {{"child_host_name", "web01"}, {"parent_host_name", "web01"}},
       {{"hosts", "web01"}}},
      {"hosts", {{"host_name", "web01"}}, {}},
      {"checkcommands", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.collection);
    // An attribute that is not there is answered with an empty string, so absent and empty look
    // the same to CascadeOwners. The notification with an empty service_name is accordingly owned
    // by its host alone.
    auto owners = CascadeOwners(c.collection, [&](std::string_view key) {
      // Finding by string_view works without building a string because the map is declared with
      // std::less<>.
      auto it = c.attrs.find(key);
      return it == c.attrs.end() ? std::string() : it->second;
    });
    EXPECT_EQ(owners, c.owners);
  }
}

TEST(ReferrersNameList, ShowsTenNamesAndCountsTheRest) {
  // Builds h1 to hn. All are hosts, and the expected texts show that only the names are printed,
  // not the collection.
  auto referrers = [](int n) {
    std::vector<Referrer> out;
    for (int i = 1; i <= n; ++i) out.push_back({"hosts", "h" + std::to_string(i)});
    return out;
  };
  EXPECT_EQ(NameList(referrers(0)), "");
  EXPECT_EQ(NameList(referrers(2)), "h1, h2");
  // Ten is the limit: all ten are shown and no count follows.
  EXPECT_EQ(NameList(referrers(10)), "h1, h2, h3, h4, h5, h6, h7, h8, h9, h10");
  // Past the limit the first ten stay and the rest are counted: 13 - 10 = 3.
  EXPECT_EQ(NameList(referrers(13)), "h1, h2, h3, h4, h5, h6, h7, h8, h9, h10 and 3 more");
}

}  // namespace
}  // namespace korvia2
