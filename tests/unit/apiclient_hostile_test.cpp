// The client against hostile input: names that address no object, paths sent as
// built, bounded replies, retries of requests that reached no server, and stop.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/path.h"
#include "apiclient/redact.h"
#include "support/fake_server.h"
#include "unit/fake_server_fixture.h"

namespace apiclient {
namespace {

using testsupport::FakeServer;
using namespace std::chrono_literals;

// Drives the client into refused names, oversized replies, failed connects and stops, and judges
// each outcome from two sides: the error text the caller gets, and the requests the fake server
// logged or the attempts an observer counted. The fixture tests share server_ and fake_, while the
// retry test builds its own clients for a port where nothing listens. A stopped client stays
// stopped, so the stop test replaces server_ before its second half and leaves its refusals of new
// requests to the end.
class ApiHostileTest : public fixture::WithFakeServer<> {};

// A MaybeError is set on failure, so a set value is the one with a message. The fixed text for
// success lets an unexpected success show up as a failed comparison instead of a read of an empty
// value.
std::string ErrorOf(const common::MaybeError& e) { return e ? e->message() : "(no error)"; }
template <class T>
std::string ErrorOf(const common::Result<T>& r) {
  // The condition is the reverse of the overload above: a Result is true when it holds a value,
  // and error() may be read only when it is false.
  return r ? "(no error)" : r.error().message();
}

TEST_F(ApiHostileTest, NamesThatAddressNoObjectAreRefusedBeforeAnyRequest) {
  Server& s = *server_;
  struct Case {
    const char* call;
    std::function<std::string()> run;
    const char* message;
  };
  // CreateObject needs a read-back, but its case is refused first. Were this one run, its GET of
  // "web" would appear in the fake's log and fail the check after the loop.
  auto readBack = [&] { return s.GetObject("hosts", "host name", "web"); };
  std::vector<Case> cases = {
      {"GetObject", [&] { return ErrorOf(s.GetObject("hosts", "host name", "")); },
       R"(invalid host name "")"},
      {"DeleteObject", [&] { return ErrorOf(s.DeleteObject("hosts", "host name", "..", true)); },
       R"(invalid host name "..")"},
      {"CreateObject",
       [&] { return ErrorOf(s.CreateObject("hosts", "host name", ".", "{}", readBack)); },
       R"(invalid host name ".")"},
      {"UpdateObject", [&] { return ErrorOf(s.UpdateObject("users", "user name", "..", {})); },
       R"(invalid user name "..")"},
      {"DeleteObject of a group",
       [&] { return ErrorOf(s.DeleteObject("hostgroups", "host group name", "", false)); },
       R"(invalid host group name "")"},
      {"GetObject of a command",
       [&] { return ErrorOf(s.GetObject("checkcommands", "check command name", ".")); },
       R"(invalid check command name ".")"},
      // The parts of a composed name, as the kinds check them before a request.
      {"empty host part", [&] { return ErrorOf(CheckNamePart("host name", "")); },
       R"(invalid host name "")"},
      {"service part", [&] { return ErrorOf(CheckNamePart("service name", "..")); },
       R"(invalid service name "..")"},
      // The server splits the name at each "!" and would name another service.
      {"service part holding !", [&] { return ErrorOf(CheckNamePart("service name", "lo!ad")); },
       R"(invalid service name "lo!ad": "!" separates the parts of an ID)"},
      {"host part holding !", [&] { return ErrorOf(CheckNamePart("host name", "web!01")); },
       R"(invalid host name "web!01")"},
      {"a part of a composed name",
       [&] { return ErrorOf(CheckNameParts("notification name", "web!..!web-..")); },
       R"(invalid notification name "web!..!web-..")"},
      {"only parts", [&] { return ErrorOf(CheckNameParts("notification name", "!")); },
       R"(invalid notification name "!")"},
      {"NewAPIRequest collection",
       [&] { return ErrorOf(s.NewAPIRequest("DELETE", "/objects/hosts/?cascade=1", "")); },
       "refusing to send a request to \"/objects/hosts/?cascade=1\": it names no object"},
      {"NewAPIRequest parent", [&] { return ErrorOf(s.NewAPIRequest("PUT", "/objects/..", "")); },
       "it names no object"},
  };
  for (const Case& c : cases) {
    // The expected text is searched for, not compared whole, so a row may give just the telling
    // part, such as "it names no object". The streamed c.run() is evaluated only on failure and
    // then repeats the call.
    EXPECT_NE(c.run().find(c.message), std::string::npos) << c.call << ": " << c.run();
  }
  // One check after the loop covers all the rows, since nothing clears the log between them.
  EXPECT_TRUE(fake_->requests().empty());

  // Dots inside a name, and a collection itself, are ordinary.
  EXPECT_TRUE(s.GetObject("hosts", "host name", "...").ok());
  EXPECT_TRUE(s.NewAPIRequest("GET", "/objects/hosts", "").ok());
  // Both calls above reached the server. No host "..." has to exist for this, because a get
  // answered 404 without results still counts as ok.
  EXPECT_EQ(fake_->requests().size(), 2u);
}

TEST_F(ApiHostileTest, PathsGoOutByteForByte) {
  // Folding the dot segments on the way out would turn this path into /v1/a/objects/hosts/x, which
  // names something else than the caller wrote.
  ASSERT_TRUE(server_->NewAPIRequest("GET", "/a/x/../objects/./hosts/x", "").ok());
  ASSERT_EQ(fake_->requests().size(), 1u);
  EXPECT_EQ(fake_->requests()[0].path, "/v1/a/x/../objects/./hosts/x");
}

TEST_F(ApiHostileTest, ARepliesBodyBeyondTheLimitFailsAsSoonAsItIsCrossed) {
  // 1 << 20 is 1,048,576 bytes, the "1 MiB" of the error text below.
  server_->SetReplyLimitForTesting(1 << 20);
  // Endless: only the limit ends it.
  fake_->addFault(R"({"action":"stream","prefix":"{\"results\":[{\"name\":\"","filler":"aaaa"})");
  auto start = std::chrono::steady_clock::now();
  auto endless = server_->GetObject("hosts", "host name", "web");
  // The stream has no end of its own, so a client that checked the size after reading the whole
  // body would not get here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(ErrorOf(endless),
            "Get \"" + fake_->baseURL() +
                "/objects/hosts/web\": reply body larger than the limit of 1 MiB");

  // Just below the limit is a reply like any other.
  fake_->clearFaults();
  // 1,000,000 filler bytes and the short JSON around them stay under 1,048,576, so this body is
  // read in full and parsed. Its message then leaves out 999,700 bytes, which makes
  // kQuotedTextLimit 300.
  fake_->addFault(R"({"action":"stream","status":500,"prefix":"{\"error\":500,\"status\":\"",)"
                  R"("filler":"b","size":1000000,"suffix":"\"}"})");
  auto refused = server_->DeleteObject("hosts", "host name", "web", true);
  ASSERT_TRUE(refused.has_value());
  // The refusal quotes a few hundred bytes of the text, not all of it.
  EXPECT_EQ(refused->message(), std::string(kQuotedTextLimit, 'b') + " [... 999700 more bytes]");
}

TEST(ApiShortenTest, CutsAtACharacterBoundary) {
  EXPECT_EQ(Shorten("short"), "short");
  // The input has 6 bytes and a cut at 4 would split the two-byte character at offsets 3 and 4.
  // The cut moves back to 3, which leaves 3 bytes to report.
  EXPECT_EQ(Shorten("abc\xC3\xA9z", 4), "abc [... 3 more bytes]");
  // A text exactly as long as the limit is left whole, without a suffix.
  EXPECT_EQ(Shorten("abcd", 4), "abcd");
}

// Records the attempts the observer sees.
struct Attempts {
  std::mutex mu;
  std::vector<int> seen;
  // The callback keeps a pointer to this object, which must therefore outlive the requests that
  // report to it. The tests read seen without the lock, after the request has returned.
  RequestObserver observer() {
    return [this](const RequestRecord& r) {
      std::lock_guard<std::mutex> lock(mu);
      seen.push_back(r.attempt);
    };
  }
};

TEST(ApiRetryTest, ARequestThatReachedNoServerIsRetriedOnTheSchedule) {
  std::string base =
      "https://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/v1";
  for (const char* method : {"GET", "DELETE"}) {
    auto server = New("root", "secret", base, true);
    Attempts attempts;
    server->SetRequestObserver(attempts.observer());
    // Three delays allow four attempts: the first at once, then one after each wait. The waits add
    // up to 10 + 20 + 40 = 70 ms, the lower bound checked below.
    server->SetConnectRetryDelaysForTesting({10ms, 20ms, 40ms});
    auto start = std::chrono::steady_clock::now();
    auto result = server->NewAPIRequest(method, "/objects/hosts/x", "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 70ms);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().message().find("Couldn't connect"), std::string::npos);
    EXPECT_EQ(attempts.seen, (std::vector<int>{1, 2, 3, 4})) << method;
  }
  // The schedule in use: a few seconds in all.
  std::chrono::milliseconds total{};
  for (auto d : kConnectRetryDelays) total += d;
  EXPECT_EQ(total, 3000ms);
}

TEST_F(ApiHostileTest, ARequestThatReachedTheServerIsNotRetried) {
  Attempts attempts;
  server_->SetRequestObserver(attempts.observer());
  for (const char* action : {"close", "reset"}) {
    // The log and the fault of the previous action must go, or the count of one request below
    // would not hold for the second pass.
    fake_->reset();
    attempts.seen.clear();
    fake_->addFault(std::string(R"({"action":")") + action + R"("})");
    EXPECT_FALSE(server_->NewAPIRequest("PUT", "/objects/users/u", "{}").ok());
    EXPECT_EQ(fake_->requests().size(), 1u) << action;
    // The observer confirms what the server's log shows: a single attempt was made, not a second
    // one that failed before it arrived.
    EXPECT_EQ(attempts.seen, std::vector<int>{1}) << action;
  }
}

TEST_F(ApiHostileTest, StopAbortsAGetButLetsASentChangeFinish) {
  // A get in flight ends at once.
  fake_->addFault(R"({"method":"GET","action":"hang"})");
  // Stop has to wait until the request is in the fake's log. A stop before that could prevent the
  // send and give "request not sent" instead of "request cancelled".
  std::thread stopper([&] {
    while (fake_->requests().empty()) std::this_thread::sleep_for(10ms);
    server_->Stop();
  });
  auto start = std::chrono::steady_clock::now();
  auto get = server_->GetObject("hosts", "host name", "web");
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_NE(ErrorOf(get).find("request cancelled"), std::string::npos) << ErrorOf(get);

  // A create already sent runs to its reply, which is the server's truth.
  fake_->reset();
  server_ = New("root", "secret", fake_->baseURL(), true);
  // The delay of one second holds the reply back, so that the stop arrives while the PUT is still
  // unanswered.
  fake_->addFault(R"({"method":"PUT","action":"pass","delay":1.0})");
  std::thread stopper2([&] {
    while (fake_->requests().empty()) std::this_thread::sleep_for(10ms);
    server_->Stop();
  });
  auto put = server_->NewAPIRequest("PUT", "/objects/users/u", R"({"attrs":{}})");
  stopper2.join();
  ASSERT_TRUE(put.ok()) << put.error().message();
  EXPECT_EQ(put->Code, 200);
  EXPECT_NE(fake_->objectsJson().find("\"u\""), std::string::npos);

  // Nothing starts afterwards.
  fake_->clearRequests();
  // server_ is still the client stopped above. Reads and changes are refused alike from here on.
  EXPECT_NE(ErrorOf(server_->GetObject("users", "user name", "u")).find("request not sent"),
            std::string::npos);
  EXPECT_NE(
      ErrorOf(server_->DeleteObject("users", "user name", "u", false)).find("request not sent"),
      std::string::npos);
  EXPECT_TRUE(fake_->requests().empty());
}

}  // namespace
}  // namespace apiclient
