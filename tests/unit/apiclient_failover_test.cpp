// Requests across several masters, and replies that never came.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apiclient/client.h"
#include "support/fake_server.h"
#include "unit/fake_server_fixture.h"

namespace apiclient {
namespace {

using ::testing::HasSubstr;
using testsupport::FakeServer;

using namespace std::chrono_literals;

std::string UnusedBaseURL() {
  return "https://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/v1";
}

// What the observer saw: the master and the status of each exchange, and
// how long each took.
struct Seen {
  std::mutex mutex;
  std::vector<std::pair<std::string, int64_t>> exchanges;
  std::vector<double> milliseconds;
  void Watch(Server& server) {
    server.SetRequestObserver([this](const RequestRecord& r) {
      std::lock_guard<std::mutex> lock(mutex);
      exchanges.emplace_back(std::string(r.master), r.status);
      milliseconds.push_back(r.milliseconds);
    });
  }
};

// A loopback port that takes connections and never says a word on them: the
// kernel completes each connection, and nothing accepts it.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "no silent listener";
    }
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() {
    if (fd_ >= 0) close(fd_);
  }
  std::string BaseURL() const { return "https://127.0.0.1:" + std::to_string(port_) + "/v1"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class FailoverTest : public fixture::WithFakeServer<> {
 protected:
  // The given URL is tried first and the fake server is the one to fall back on. The empty list of
  // delays keeps an unreachable first master from slowing the test down.
  static std::shared_ptr<Server> Pair(const std::string& first) {
    auto server = New("root", "secret", first, true, {fake_->baseURL()});
    server->SetConnectRetryDelaysForTesting({});
    return server;
  }
};

TEST_F(FailoverTest, ARequestThatReachesNoMasterMovesOnAndLaterOnesStayThere) {
  std::string down = UnusedBaseURL();
  auto server = Pair(down);
  Seen seen;
  seen.Watch(*server);
  ASSERT_FALSE(server->Connect());
  EXPECT_EQ(server->MasterInUse(), fake_->baseURL());
  auto hosts = server->GetObject("hosts", "host name", "web01");
  ASSERT_TRUE(hosts.ok()) << hosts.error().message();
  using Exchange = std::pair<std::string, int64_t>;
  EXPECT_THAT(seen.exchanges,
              ::testing::ElementsAre(Exchange{down, 0}, Exchange{fake_->baseURL(), 200},
                                     Exchange{fake_->baseURL(), 404}));
}

// When no master can be reached, the error joins the failure of each, in the order they were
// tried, separated by semicolons.
TEST_F(FailoverTest, EveryMasterDownNamesEachOfThem) {
  std::string first = UnusedBaseURL(), second = UnusedBaseURL();
  auto server = New("root", "secret", first, true, {second});
  server->SetConnectRetryDelaysForTesting({});
  common::MaybeError err = server->Connect();
  ASSERT_TRUE(err);
  EXPECT_THAT(err->message(), HasSubstr("no Korvia2 master answered: Get \"" + first + "\": "));
  EXPECT_THAT(err->message(), HasSubstr("; Get \"" + second + "\": "));
}

// A get whose reply was lost is asked again of the next master; a write is
// not, and its error says that it went unanswered.
TEST_F(FailoverTest, OnlyAGetWhoseReplyWasLostIsSentToTheNextMaster) {
  // Both masters are the same fake server: the first request's reply is lost.
  auto server = New("root", "secret", fake_->baseURL(), true, {fake_->baseURL()});
  fake_->plantObject("hosts", "web01", "{}");
  fake_->addFault(R"({"method": "GET", "action": "reset", "count": 1})");
  auto hosts = server->GetObjectEntries("hosts", "web01");
  ASSERT_TRUE(hosts.ok()) << hosts.error().message();
  EXPECT_EQ(hosts->size(), 1u);

  fake_->clearRequests();
  fake_->addFault(R"({"method": "PUT", "action": "reset", "apply": true, "count": 1})");
  auto created = server->CreateObject("users", "user name", "carol", R"({"attrs":{}})", [&] {
    return server->GetObject("users", "user name", "carol");
  });
  ASSERT_FALSE(created.ok());
  EXPECT_TRUE(created.error().unanswered());
  EXPECT_EQ(fake_->requests().size(), 1u);
}

// The ways in which a sent request gets no reply, and the refusal that is a reply.
TEST_F(FailoverTest, ErrorsTellAnUnansweredRequestFromOneThatGotNowhereOrGotAReply) {
  struct Case {
    const char* fault;
    bool unanswered;
  } cases[] = {
      {R"({"method": "DELETE", "action": "reset"})", true},
      {R"({"method": "DELETE", "action": "close"})", true},
      {R"({"method": "DELETE", "action": "hang"})", true},
      {R"({"method": "DELETE", "action": "truncate"})", false},
      {R"({"method": "DELETE", "status": 200, "body": ""})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    fake_->reset();
    fake_->addFault(c.fault);
    auto server = New("root", "secret", fake_->baseURL(), true);
    server->SetRequestTimeoutForTesting(500ms);
    common::MaybeError err = server->DeleteObject("users", "user name", "carol", false);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->unanswered(), c.unanswered) << err->message();
  }
  auto nowhere = New("root", "secret", UnusedBaseURL(), true);
  nowhere->SetConnectRetryDelaysForTesting({});
  common::MaybeError err = nowhere->DeleteObject("users", "user name", "carol", false);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err->unanswered());
}

// Concurrent requests share the master in use: all of them end on the one
// that answers, and each is served.
TEST_F(FailoverTest, ConcurrentRequestsMoveTogether) {
  auto server = Pair(UnusedBaseURL());
  Seen seen;
  seen.Watch(*server);
  std::vector<std::thread> threads;
  std::vector<int> ok(16, 0);
  for (size_t i = 0; i < ok.size(); ++i) {
    threads.emplace_back([&, i] {
      ok[i] = server->GetObject("hosts", "host name", "web" + std::to_string(i)).ok();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_THAT(ok, ::testing::Each(1));
  EXPECT_EQ(server->MasterInUse(), fake_->baseURL());
  EXPECT_EQ(server->MasterMoves(), 1u);
  size_t served = 0;
  for (const auto& [master, status] : seen.exchanges) served += master == fake_->baseURL();
  EXPECT_EQ(served, ok.size());
}

// A master that takes connections and never answers: with failover URLs the
// probe moves on after its own short limits, whether the TLS handshake or
// the reply never comes; later requests keep the request's limit, and so
// does the probe without failover URLs.
TEST_F(FailoverTest, AProbeThatGetsNoAnswerMovesOnAfterItsOwnLimits) {
  constexpr auto kRequestLimit = 1500ms;
  SilentListener silent;
  struct Case {
    const char* what;
    std::string first;
    const char* fault;
  } cases[] = {
      {"no TLS handshake", silent.BaseURL(), nullptr},
      {"no reply", fake_->baseURL(), R"({"method":"GET","path":"/v1","action":"hang","count":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_->reset();
    if (c.fault != nullptr) fake_->addFault(c.fault);
    auto server = New("root", "secret", c.first, true, {fake_->baseURL()});
    server->SetRequestTimeoutForTesting(kRequestLimit);
    server->SetProbeLimitsForTesting(200ms, 400ms);
    Seen seen;
    seen.Watch(*server);
    ASSERT_FALSE(server->Connect());
    ASSERT_EQ(seen.exchanges.size(), 2u);
    EXPECT_EQ(seen.exchanges[0].second, 0);
    EXPECT_LT(seen.milliseconds[0], 1000);
    EXPECT_EQ(seen.exchanges[1], std::make_pair(fake_->baseURL(), int64_t{200}));
  }

  // A read whose reply never comes waits the request's limit.
  auto server = New("root", "secret", fake_->baseURL(), true, {fake_->baseURL()});
  server->SetRequestTimeoutForTesting(kRequestLimit);
  server->SetProbeLimitsForTesting(200ms, 400ms);
  Seen seen;
  seen.Watch(*server);
  ASSERT_FALSE(server->Connect());
  fake_->addFault(R"({"method":"GET","path":"/v1/objects/hosts/web01","action":"hang","count":1})");
  ASSERT_TRUE(server->GetObject("hosts", "host name", "web01").ok());
  ASSERT_EQ(seen.milliseconds.size(), 3u);
  EXPECT_GE(seen.milliseconds[1], 1400);

  // Without failover URLs the probe has the request's limit.
  auto single = New("root", "secret", silent.BaseURL(), true);
  single->SetRequestTimeoutForTesting(kRequestLimit);
  single->SetProbeLimitsForTesting(200ms, 400ms);
  auto start = std::chrono::steady_clock::now();
  common::MaybeError err = single->Connect();
  ASSERT_TRUE(err);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms) << err->message();
}

TEST_F(FailoverTest, WithoutFailoverURLsTheObserverNamesNoMaster) {
  auto server = New("root", "secret", fake_->baseURL(), true);
  Seen seen;
  seen.Watch(*server);
  ASSERT_FALSE(server->Connect());
  ASSERT_EQ(seen.exchanges.size(), 1u);
  // With a single master there is nothing to tell apart, so the record's master is empty and not
  // the base URL.
  EXPECT_EQ(seen.exchanges[0].first, "");
  EXPECT_FALSE(server->HasFailover());
}

}  // namespace
}  // namespace apiclient
