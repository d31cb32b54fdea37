// The get, create and delete operations against the fake server: paths, bodies,
// success codes and how replies become records or errors.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/path.h"
#include "support/fake_server.h"

namespace apiclient {
namespace {

using testsupport::FakeServer;
using testsupport::LoggedRequest;

using Strings = std::vector<std::string>;

TEST(ApiPath, EncodesNamesAsOneSegment) {
  struct Case {
    const char* name;
    const char* encoded;
  } cases[] = {
      {"web01", "web01"},
      {"web 01", "web%2001"},
      {"a/b", "a%2Fb"},
      {"a?b#c", "a%3Fb%23c"},
      {"100%", "100%25"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"h!s", "h!s"},
      {"-._~!$&'()*+,;=:@", "-._~!$&'()*+,;=:@"},
      {"\"<>\\^`{|}[]", "%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodePathSegment(c.name), c.encoded) << c.name;
  EXPECT_EQ(EncodePathSegment(std::string("a\0b\x7f", 4)), "a%00b%7F");
  EXPECT_EQ(ServicePath("web/01", "ping 4"), "/objects/services/web%2F01!ping%204");
}

class ApiOperationsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake_ = FakeServer::Start(); }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    fake_->reset();
    server_ = New("root", "secret", fake_->baseURL(), true);
  }

  // Answers requests to `path` (as sent, below /v1) with this reply.
  static void Reply(const std::string& method, const std::string& path, int status,
                    const std::string& body, int count = 1) {
    fake_->addFault(R"({"method":")" + method + R"(","path":")" + "/v1" + path + R"(","status":)" +
                    std::to_string(status) + R"(,"count":)" + std::to_string(count) +
                    R"(,"body":)" + json::Write(json::Value(body)) + "}");
  }

  static std::vector<std::string> Seen() {
    std::vector<std::string> out;
    for (const LoggedRequest& r : fake_->requests()) out.push_back(r.method + " " + r.path);
    return out;
  }

  static std::unique_ptr<FakeServer> fake_;
  std::shared_ptr<Server> server_;
};

std::unique_ptr<FakeServer> ApiOperationsTest::fake_;

TEST_F(ApiOperationsTest, PathsOfEveryOperation) {
  Server& s = *server_;
  struct Case {
    std::function<void()> call;
    const char* seen;
  } cases[] = {
      {[&] { s.GetHost("web 01"); }, "GET /v1/objects/hosts/web%2001"},
      {[&] { s.GetHost("a/b?c"); }, "GET /v1/objects/hosts/a%2Fb%3Fc"},
      {[&] { s.GetHost("50%"); }, "GET /v1/objects/hosts/50%25"},
      {[&] { s.GetHost("caf\xc3\xa9"); }, "GET /v1/objects/hosts/caf%C3%A9"},
      {[&] { s.GetHostgroup("linux servers"); }, "GET /v1/objects/hostgroups/linux%20servers"},
      {[&] { s.GetService("ping 4", "web/01"); }, "GET /v1/objects/services/web%2F01!ping%204"},
      {[&] { s.GetCheckcommand("check-http"); }, "GET /v1/objects/checkcommands/check-http"},
      {[&] { s.GetNotification("web01!load!web01-load"); },
       "GET /v1/objects/notifications/web01!load!web01-load"},
      {[&] { s.GetUser("j.doe@example"); }, "GET /v1/objects/users/j.doe@example"},
      {[&] { s.DeleteHost("web 01"); }, "DELETE /v1/objects/hosts/web%2001?cascade=1"},
      {[&] { s.DeleteHost("a?b"); }, "DELETE /v1/objects/hosts/a%3Fb?cascade=1"},
      {[&] { s.DeleteHostgroup("linux-servers"); }, "DELETE /v1/objects/hostgroups/linux-servers"},
      {[&] { s.DeleteService("load", "web01"); },
       "DELETE /v1/objects/services/web01!load?cascade=1"},
      {[&] { s.DeleteCheckcommand("c"); }, "DELETE /v1/objects/checkcommands/c"},
      {[&] { s.DeleteNotification("web01!web01"); },
       "DELETE /v1/objects/notifications/web01!web01?cascade=1"},
      {[&] { s.DeleteUser("u"); }, "DELETE /v1/objects/users/u"},
  };
  for (const auto& c : cases) {
    fake_->clearRequests();
    c.call();
    EXPECT_EQ(Seen(), Strings{c.seen});
  }
}

TEST_F(ApiOperationsTest, CreateBodies) {
  Server& s = *server_;
  const StringList absent;
  struct Case {
    std::function<void()> call;
    const char* put;
    const char* body;
  } cases[] = {
      {[&] {
         s.CreateHost("web01", "192.0.2.10", "ping", apiclient::StringMap{{"os", "linux"}},
                      Strings{"generic-host"}, absent);
       },
       "PUT /v1/objects/hosts/web01",
       R"({"name":"web01","type":"Host","attrs":{"action_url":"","address":"192.0.2.10",)"
       R"("address6":"","check_command":"ping","display_name":"","groups":[],"notes":"",)"
       R"("notes_url":"","templates":["generic-host"],"vars":{"os":"linux"}},"meta":{},"stuct":{}})"},
      {[&] {
         s.CreateHost("h", "", "", apiclient::StringMap{{"b", "2"}, {"a", "1"}}, absent,
                      Strings{"g2", "g1"});
       },
       "PUT /v1/objects/hosts/h",
       R"({"name":"h","type":"Host","attrs":{"action_url":"","address":"","address6":"",)"
       R"("check_command":"","display_name":"","groups":["g2","g1"],"notes":"","notes_url":"",)"
       R"("templates":null,"vars":{"a":"1","b":"2"}},"meta":{},"stuct":{}})"},
      {[&] { s.CreateHostgroup("linux servers", "Linux Servers"); },
       "PUT /v1/objects/hostgroups/linux%20servers",
       R"({"name":"linux servers","type":"Hostgroup","attrs":{"action_url":"",)"
       R"("display_name":"Linux Servers","groups":null,"notes":"","notes_url":"",)"
       R"("templates":null},"meta":{},"stuct":{}})"},
      {[&] { s.CreateService("load", "web01", "load", apiclient::StringMap{}, Strings{}); },
       "PUT /v1/objects/services/web01!load",
       R"({"attrs":{"check_command":"load","templates":[],"vars":{}},"joins":{},"name":"",)"
       R"("type":""})"},
      {[&] {
         s.CreateCheckcommand("http", {"/usr/lib/check_http -H $address$"},
                              apiclient::StringMap{{"-H", "$a$"}});
       },
       "PUT /v1/objects/checkcommands/http",
       R"({"name":"http","type":"CheckCommand","attrs":{"arguments":{"-H":"$a$"},)"
       R"("command":["/usr/lib/check_http -H $address$"],"templates":null},"joins":{},"meta":{}})"},
      {[&] {
         s.CreateNotification("web01!load!mail", "web01", "mail", "load", 1800, Strings{"ops"},
                              apiclient::StringMap{{"k", "v"}}, absent);
       },
       "PUT /v1/objects/notifications/web01!load!mail",
       R"({"attrs":{"command":"mail","users":["ops"],"service_name":"load","interval":1800,)"
       R"("vars":{"k":"v"},"templates":null},"joins":{},"name":"web01!load!mail",)"
       R"("type":"Notification"})"},
      // The host name goes nowhere.
      {[&] {
         s.CreateNotification("web01!load!mail", "db07", "mail", "load", 1800, Strings{"ops"},
                              apiclient::StringMap{{"k", "v"}}, absent);
       },
       "PUT /v1/objects/notifications/web01!load!mail",
       R"({"attrs":{"command":"mail","users":["ops"],"service_name":"load","interval":1800,)"
       R"("vars":{"k":"v"},"templates":null},"joins":{},"name":"web01!load!mail",)"
       R"("type":"Notification"})"},
      {[&] { s.CreateUser("jdoe", "j@example.org"); }, "PUT /v1/objects/users/jdoe",
       R"({"name":"jdoe","type":"User","attrs":{"email":"j@example.org"},"meta":{},"stuct":{}})"},
  };
  for (const auto& c : cases) {
    fake_->reset();
    c.call();
    auto requests = fake_->requests();
    ASSERT_FALSE(requests.empty()) << c.put;
    EXPECT_EQ(requests[0].method + " " + requests[0].path, c.put);
    EXPECT_EQ(requests[0].body, c.body) << c.put;
  }
}

TEST_F(ApiOperationsTest, CreateReadsTheObjectBack) {
  auto hosts =
      server_->CreateHost("web01", "192.0.2.10", "ping", apiclient::StringMap{{"os", "linux"}},
                          Strings{"generic-host"}, StringList());
  ASSERT_TRUE(hosts.ok()) << hosts.error().message();
  EXPECT_EQ(Seen(), (Strings{"PUT /v1/objects/hosts/web01", "GET /v1/objects/hosts/web01"}));
  ASSERT_EQ(hosts->size(), 1u);
  const HostStruct& host = (*hosts)[0];
  EXPECT_EQ(host.Name, "web01");
  EXPECT_EQ(host.Type, "Host");
  EXPECT_EQ(host.Attrs.Address, "192.0.2.10");
  EXPECT_EQ(host.Attrs.CheckCommand, "ping");
  // A list inside "attrs" imports nothing: the server keeps it as given.
  EXPECT_EQ(host.Attrs.Templates, (Strings{"generic-host"}));
  EXPECT_EQ(host.Attrs.Groups, Strings{});
  EXPECT_EQ(host.Attrs.Vars, json::Value(json::Value::Object{{"os", "linux"}}));

  // Numbers written as floats by the server still fill integers.
  fake_->setFloatNumbers(true);
  auto notes = server_->CreateNotification("web01!web01", "web01", "mail", "", 3600, Strings{"ops"},
                                           apiclient::StringMap{}, StringList());
  ASSERT_TRUE(notes.ok()) << notes.error().message();
  ASSERT_EQ(notes->size(), 1u);
  EXPECT_EQ((*notes)[0].Attrs.Interval, 3600);
  EXPECT_EQ((*notes)[0].Attrs.Users, Strings{"ops"});
}

TEST_F(ApiOperationsTest, OnlyCode200IsSuccess) {
  struct Case {
    int status;
    const char* body;
    const char* message;
    const char* detail;
  } cases[] = {
      {201, R"({"results":[{"code":201,"status":"Object was created"}]})", "201 Created",
       "Object was created"},
      {200, R"({"Code":204,"Status":"204 No Content"})", "204 No Content", ""},
      {404, R"({"error":404,"status":"No objects found."})", "No objects found.", ""},
      {500,
       R"({"results":[{"code":500,"errors":["first","second"],"status":"Object could not be deleted."},)"
       R"({"code":500,"errors":["third"]},{"code":200},"odd"]})",
       "500 Internal Server Error", "first second (Object could not be deleted.)\nthird"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    fake_->reset();
    Reply("PUT", "/objects/users/u", c.status, c.body);
    Reply("DELETE", "/objects/users/u", c.status, c.body);
    auto created = server_->CreateUser("u", "e");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().message(), c.message);
    EXPECT_EQ(created.error().detail(), c.detail);
    auto deleted = server_->DeleteUser("u");
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->message(), c.message);
    EXPECT_EQ(deleted->detail(), c.detail);
    EXPECT_EQ(Seen(), (Strings{"PUT /v1/objects/users/u", "DELETE /v1/objects/users/u"}))
        << "no GET after a failed create";
  }

  // The code in the JSON decides, not the status line.
  fake_->reset();
  Reply("DELETE", "/objects/users/u", 500, R"({"Code":200})");
  EXPECT_FALSE(server_->DeleteUser("u"));
}

TEST_F(ApiOperationsTest, DeleteRemovesTheObject) {
  fake_->plantObject("hosts", "web01", "{}");
  fake_->plantObject("services", "web01!load", R"({"check_command":"load"})");
  EXPECT_FALSE(server_->DeleteHost("web01")) << "cascade takes the service along";
  EXPECT_EQ(fake_->objectsJson().find("web01"), std::string::npos);

  auto missing = server_->DeleteHostgroup("nope");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->message(), "No objects found.");
}

TEST_F(ApiOperationsTest, CreateFailureCarriesTheServersReason) {
  fake_->plantObject("hosts", "web01", "{}");
  auto hosts =
      server_->CreateHost("web01", "", "", apiclient::StringMap{}, StringList(), StringList());
  ASSERT_FALSE(hosts.ok());
  EXPECT_EQ(hosts.error().message(), "500 Internal Server Error");
  EXPECT_EQ(hosts.error().detail(),
            "Object 'web01' already exists. (Object could not be created.)");
}

TEST_F(ApiOperationsTest, GetsReturnWhatTheResultsHold) {
  // An error code without results: no records, no error.
  auto none = server_->GetService("load", "web01");
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_TRUE(none->empty());

  // Records under other names come back too, in the reply's order.
  Reply("GET", "/objects/users/u", 200, R"({"results":[{"name":"z"},{"name":"a"},null]})");
  auto users = server_->GetUser("u");
  ASSERT_TRUE(users.ok()) << users.error().message();
  ASSERT_EQ(users->size(), 3u);
  EXPECT_EQ((*users)[0].Name, "z");
  EXPECT_EQ((*users)[1].Name, "a");
  EXPECT_EQ((*users)[2].Name, "");

  // Results that do not fit fail the get.
  Reply("GET", "/objects/checkcommands/c", 200, R"({"results":[{"attrs":{"command":"x"}}]})");
  auto commands = server_->GetCheckcommand("c");
  ASSERT_FALSE(commands.ok());
  EXPECT_EQ(commands.error().message(),
            "json: cannot unmarshal string into field CheckcommandAttrs.attrs.command of type "
            "[]string");
}

TEST_F(ApiOperationsTest, CreateReturnsTheFollowUpGetUnchanged) {
  Reply("GET", "/objects/hosts/web01", 200, R"({"results":[{"name":"other1"},{"name":"other2"}]})");
  auto hosts =
      server_->CreateHost("web01", "", "", apiclient::StringMap{}, StringList(), StringList());
  ASSERT_TRUE(hosts.ok()) << hosts.error().message();
  ASSERT_EQ(hosts->size(), 2u);
  EXPECT_EQ((*hosts)[0].Name, "other1");
  EXPECT_EQ((*hosts)[1].Name, "other2");

  Reply("GET", "/objects/users/u", 200, R"({"results":{"name":"u"}})");
  auto users = server_->CreateUser("u", "");
  ASSERT_FALSE(users.ok()) << "a failing follow-up get fails the create";
  EXPECT_EQ(users.error().message(),
            "json: cannot unmarshal object into value of type []UserStruct");
}

TEST_F(ApiOperationsTest, AtMostOneHostgroup) {
  const std::string path = "/objects/hostgroups/g";
  auto none = server_->GetHostgroup("g");  // 404
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_TRUE(none->empty());

  Reply("GET", path, 200, R"({"results":[]})");
  auto empty = server_->GetHostgroup("g");
  ASSERT_TRUE(empty.ok()) << empty.error().message();
  EXPECT_TRUE(empty->empty());

  Reply("GET", path, 200, R"({"results":[{"name":"g"},{"name":"g"}]})", 2);
  auto two = server_->GetHostgroup("g");
  ASSERT_FALSE(two.ok());
  EXPECT_EQ(two.error().message(), "found more than one matching hostgroup");
  auto created = server_->CreateHostgroup("g", "G");
  ASSERT_FALSE(created.ok()) << "the follow-up get sees two";
  EXPECT_EQ(created.error().message(), "found more than one matching hostgroup");

  auto one = server_->GetHostgroup("g");  // the one created above
  ASSERT_TRUE(one.ok()) << one.error().message();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ((*one)[0].Attrs.DisplayName, "G");
}

TEST_F(ApiOperationsTest, EngineErrorsPassUnchanged) {
  auto unreachable =
      New("root", "secret",
          "https://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/v1", true);
  unreachable->SetConnectRetryDelaysForTesting({});
  auto direct = unreachable->NewAPIRequest("GET", "/objects/hosts/web01", "");
  auto viaGet = unreachable->GetHost("web01");
  ASSERT_FALSE(direct.ok());
  ASSERT_FALSE(viaGet.ok());
  EXPECT_EQ(viaGet.error().message(), direct.error().message());

  auto put = unreachable->CreateUser("u", "e");
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.error().message().rfind("Put \"", 0), 0u) << put.error().message();
}

}  // namespace
}  // namespace apiclient
