// The generic object operations against the fake server: paths and the
// encoding of names, the success rule, read-backs and how replies become
// results or errors. What each kind sends through them is tested through
// the registered resource types (resource_requests_test.cpp and the kinds'
// own tests).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/path.h"
#include "support/fake_server.h"
#include "unit/fake_server_fixture.h"

namespace apiclient {
namespace {

using testsupport::FakeServer;
using testsupport::LoggedRequest;

using Strings = std::vector<std::string>;

// Checks the path from a generic call to its request and back: names are encoded into one path
// segment, the fake server answers, and the envelope becomes an ObjectReply or an error. Creates
// succeed in two steps, the PUT and then a read-back supplied by the caller, whose result is what
// the create returns. Gets report a server's refusal beside the results, while creates and deletes
// turn it into an error. Canned replies stand in for the fake's own answers where a test needs an
// exact envelope.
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
  // The characters left alone are those that a path segment may hold as they are. "/", "?" and "#"
  // would end the segment and a bare "%" would start an escape, so "a?b#c" must become
  // "a%3Fb%23c".
  for (const auto& c : cases) EXPECT_EQ(EncodePathSegment(c.name), c.encoded) << c.name;
  // The explicit length of 4 carries the zero byte into the string; without it the name would end
  // after "a".
  EXPECT_EQ(EncodePathSegment(std::string("a\0b\x7f", 4)), "a%00b%7F");
  // The two parts are encoded one by one and then joined, so the "!" between them is the separator
  // and the "/" of the host becomes %2F.
  EXPECT_EQ(ServicePath("web/01", "ping 4"), "/objects/services/web%2F01!ping%204");
}

class ApiOperationsTest : public fixture::WithFakeServer<> {
 protected:
  // The create of `name` among the users, read back by the get.
  common::Result<ObjectReply> CreateUser(const std::string& name, const std::string& body) {
    // The read-back runs inside CreateObject, before it returns, so capturing name by reference is
    // sound. It is not run when the PUT fails.
    return server_->CreateObject("users", "user name", name, body,
                                 [&] { return server_->GetObject("users", "user name", name); });
  }
};

TEST_F(ApiOperationsTest, PathsOfEveryOperation) {
  Server& s = *server_;
  struct Case {
    std::function<void()> call;
    // The method and path of the first request, as Sent() writes them.
    const char* seen;
  } cases[] = {
      {[&] { s.GetObject("hosts", "host name", "web 01"); }, "GET /v1/objects/hosts/web%2001"},
      {[&] { s.GetObject("hosts", "host name", "a/b?c"); }, "GET /v1/objects/hosts/a%2Fb%3Fc"},
      {[&] { s.GetObject("hosts", "host name", "50%"); }, "GET /v1/objects/hosts/50%25"},
      {[&] { s.GetObject("hosts", "host name", "caf\xc3\xa9"); },
       "GET /v1/objects/hosts/caf%C3%A9"},
      // A composed name is one segment; its "!" stays.
      {[&] { s.GetObject("services", "service name", "web/01!ping 4"); },
       "GET /v1/objects/services/web%2F01!ping%204"},
      {[&] { s.GetObjectEntries("users", "j.doe@example"); },
       "GET /v1/objects/users/j.doe@example"},
      {[&] {
         // Each attribute is encoded on its own, so the "&" in the second one does not split it
         // into two parameters.
         s.GetObjectEntries("hosts", "web01", {"address", "a&b"});
       },
       "GET /v1/objects/hosts/web01?attrs=address&attrs=a%26b"},
      {[&] { s.DeleteObject("hosts", "host name", "web 01", true); },
       "DELETE /v1/objects/hosts/web%2001?cascade=1"},
      {[&] { s.DeleteObject("hosts", "host name", "a?b", true); },
       "DELETE /v1/objects/hosts/a%3Fb?cascade=1"},
      {[&] { s.DeleteObject("hostgroups", "host group name", "linux-servers", false); },
       "DELETE /v1/objects/hostgroups/linux-servers"},
      {[&] {
         s.UpdateObject("users", "user name", "u 1", {{"email", "e"}});
       },
       "POST /v1/objects/users/u%201"},
      {[&] { CreateUser("a/b", "{}"); }, "PUT /v1/objects/users/a%2Fb"},
  };
  for (const auto& c : cases) {
    // Starts each row with an empty log, so that the first entry belongs to this row's call.
    fake_->reset();
    c.call();
    auto seen = Sent();
    ASSERT_FALSE(seen.empty()) << c.seen;
    // The results of the calls are dropped, as most of these objects do not exist and only the
    // path matters. Just the first request is compared, because a create may follow its PUT with a
    // GET.
    EXPECT_EQ(seen[0], c.seen);
  }
}

TEST_F(ApiOperationsTest, CreateSendsTheBodyAndReadsTheObjectBack) {
  const std::string body = R"({"attrs":{"email":"j@example.org"}})";
  auto created = CreateUser("jdoe", body);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(Sent(), (Strings{"PUT /v1/objects/users/jdoe", "GET /v1/objects/users/jdoe"}));
  // The body is passed on as the caller wrote it, without being parsed and written anew.
  EXPECT_EQ(fake_->requests()[0].body, body);
  ASSERT_TRUE(created->results.isArray());
  ASSERT_EQ(created->results.asArray().size(), 1u);
  const json::Value& user = created->results.asArray()[0];
  EXPECT_EQ(*user.find("name"), json::Value("jdoe"));
  EXPECT_EQ(*user.find("attrs")->find("email"), json::Value("j@example.org"));
  EXPECT_EQ(created->Code, 200);
  EXPECT_FALSE(created->refusal);
}

// A create or a delete succeeds exactly when the envelope's code is 200;
// other 2xx codes are failures too, with the envelope's ErrorString.
TEST_F(ApiOperationsTest, OnlyCode200IsSuccess) {
  struct Case {
    // The status line of the reply. It can disagree with the code in the body: the second row
    // arrives as 200 but carries 204 and so must fail.
    int status;
    const char* body;
    const char* message;
    // In the last row the errors of an entry are joined by a space and its status follows in
    // parentheses, giving "first second (Object could not be deleted.)". The next entry with
    // errors starts a new line with "third", and the entry with code 200 and the bare string add
    // nothing.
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
    // The same envelope answers both operations, which shows that creates and deletes judge it by
    // one rule.
    Reply("PUT", "/objects/users/u", c.status, c.body);
    Reply("DELETE", "/objects/users/u", c.status, c.body);
    auto created = CreateUser("u", "{}");
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().message(), c.message);
    EXPECT_EQ(created.error().detail(), c.detail);
    auto deleted = server_->DeleteObject("users", "user name", "u", false);
    ASSERT_TRUE(deleted.has_value());
    EXPECT_EQ(deleted->message(), c.message);
    EXPECT_EQ(deleted->detail(), c.detail);
    // A delete answered 404 says so: the object may be gone already.
    EXPECT_EQ(deleted->absent(), c.status == 404);
    EXPECT_EQ(Sent(), (Strings{"PUT /v1/objects/users/u", "DELETE /v1/objects/users/u"}))
        << "no GET after a failed create";
  }

  // The code in the JSON decides, not the status line.
  fake_->reset();
  Reply("DELETE", "/objects/users/u", 500, R"({"Code":200})");
  // An empty MaybeError means success, so false is the good outcome here even though the status
  // line says 500.
  EXPECT_FALSE(server_->DeleteObject("users", "user name", "u", false));
}

TEST_F(ApiOperationsTest, DeleteRemovesTheObject) {
  fake_->plantObject("hosts", "web01", "{}");
  // The service belongs to the host through the "web01!" at the start of its name. It is there to
  // show what cascade removes.
  fake_->plantObject("services", "web01!load", R"({"check_command":"load"})");
  EXPECT_FALSE(server_->DeleteObject("hosts", "host name", "web01", true))
      << "cascade takes the service along";
  // Searching for the bare host name covers the service as well, since its full name contains it.
  EXPECT_EQ(fake_->objectsJson().find("web01"), std::string::npos);

  auto missing = server_->DeleteObject("hostgroups", "host group name", "nope", false);
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->message(), "No objects found.");
}

TEST_F(ApiOperationsTest, CreateFailureCarriesTheServersReason) {
  // The planted user makes the create below collide with an existing name.
  fake_->plantObject("users", "u", "{}");
  auto created = CreateUser("u", "{}");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), "500 Internal Server Error");
  // The detail has the form used for results with errors: the entry's error first, then its status
  // in parentheses.
  EXPECT_EQ(created.error().detail(), "Object 'u' already exists. (Object could not be created.)");
}

TEST_F(ApiOperationsTest, GetsReturnWhatTheResultsHold) {
  // An error code without results: no entries, no error, no refusal.
  auto none = server_->GetObject("services", "service name", "web01!load");
  // A missing object is not an error of the get, so ok() alone does not prove that it exists.
  // Callers have to look at empty() too.
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(none->results.isNull());
  EXPECT_EQ(none->Code, 404);
  EXPECT_FALSE(none->refusal);

  // Entries under other names come back too, in the reply's order.
  Reply("GET", "/objects/users/u", 200, R"({"results":[{"name":"z"},{"name":"a"},null]})");
  auto users = server_->GetObject("users", "user name", "u");
  ASSERT_TRUE(users.ok()) << users.error().message();
  // Nothing is filtered or repaired, not even the null entry, so code that walks the results must
  // cope with entries that are not objects.
  EXPECT_EQ(json::Write(users->results), R"([{"name":"z"},{"name":"a"},null])");

  // Any other code is the server's refusal, beside what the results hold.
  fake_->reset();
  Reply("GET", "/objects/users/u", 503, R"({"error":503,"status":"busy"})");
  auto refused = server_->GetObject("users", "user name", "u");
  // The call itself is ok, because a reply came and could be read. A caller that checks ok() alone
  // would miss the 503, which is found in refusal.
  ASSERT_TRUE(refused.ok()) << refused.error().message();
  ASSERT_TRUE(refused->refusal);
  EXPECT_EQ(refused->refusal->message(), "busy");
}

TEST_F(ApiOperationsTest, CreateReturnsTheReadBackUnchanged) {
  // The read-back answers with two names, neither of them the "u" that was created. The create
  // must hand them on without matching them against the name it sent.
  Reply("GET", "/objects/users/u", 200, R"({"results":[{"name":"other1"},{"name":"other2"}]})");
  auto users = CreateUser("u", "{}");
  ASSERT_TRUE(users.ok()) << users.error().message();
  EXPECT_EQ(json::Write(users->results), R"([{"name":"other1"},{"name":"other2"}])");

  // A read-back that fails fails the create, marked partial: the object exists.
  fake_->reset();
  // This read-back sends nothing and simply fails, so the PUT before it has succeeded when the
  // error arises.
  auto failed = server_->CreateObject("users", "user name", "v", "{}", [] {
    return common::Result<ObjectReply>(common::Error("the read failed"));
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "the read failed");
  // partial() lets a caller tell this failure from a refused create: the object is on the server
  // and still has to be tracked or removed.
  EXPECT_TRUE(failed.error().partial());
  EXPECT_NE(fake_->objectsJson().find("\"v\""), std::string::npos);
}

TEST_F(ApiOperationsTest, EngineErrorsPassUnchanged) {
  auto unreachable =
      New("root", "secret",
          "https://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/v1", true);
  // An empty schedule leaves a single attempt, so the test does not wait through the usual delays.
  unreachable->SetConnectRetryDelaysForTesting({});
  auto direct = unreachable->NewAPIRequest("GET", "/objects/hosts/web01", "");
  auto viaGet = unreachable->GetObject("hosts", "host name", "web01");
  ASSERT_FALSE(direct.ok());
  ASSERT_FALSE(viaGet.ok());
  // Both calls address the same path with the same method, so their texts can be compared whole. A
  // difference would mean that GetObject had reworded the error.
  EXPECT_EQ(viaGet.error().message(), direct.error().message());

  // The read-back given here would succeed, so a failure can come only from the PUT.
  auto put = unreachable->CreateObject("users", "user name", "u", "{}",
                                       [] { return common::Result<ObjectReply>(ObjectReply{}); });
  ASSERT_FALSE(put.ok());
  // rfind with position 0 can match at the start alone, which makes this a prefix test. The
  // message has to open with the method of the request that failed.
  EXPECT_EQ(put.error().message().rfind("Put \"", 0), 0u) << put.error().message();
}

}  // namespace
}  // namespace apiclient
