// Kept connections (reuse_connections): requests share a small pool of open
// connections, with the same retries, stops and lost-reply rules as requests
// that open their own.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/connection_pool.h"
#include "apiclient/http_client.h"
#include "support/fake_server.h"
#include "unit/fake_server_fixture.h"

namespace apiclient {
namespace {

using testsupport::FakeServer;
using testsupport::LoggedRequest;

using namespace std::chrono_literals;

class KeptConnectionsTest : public fixture::WithFakeServer<> {
 protected:
  void SetUp() override {
    WithFakeServer::SetUp();
    fake_->plantObject("hosts", "web01", R"({"address":"192.0.2.1"})");
  }

  static std::shared_ptr<Server> Client() {
    auto server = New("root", "secret", fake_->baseURL(), true);
    server->ReuseConnections(ConnectionPool::kDefaultSize);
    return server;
  }

  static std::set<int> Ports(const std::vector<LoggedRequest>& requests) {
    std::set<int> ports;
    for (const LoggedRequest& r : requests) ports.insert(r.clientPort);
    return ports;
  }

  static std::string GetWeb01(Server& server) {
    auto hosts = server.GetObjectEntries("hosts", "web01");
    if (!hosts) return hosts.error().message();
    if (hosts->size() != 1 ||
        *(*hosts)[0].find("attrs")->find("address") != json::Value("192.0.2.1"))
      return "wrong record";
    return "";
  }
};

// Ten threads at once, as Terraform runs them: every request gets its own
// envelope, and no more connections are opened than requests run at once.
TEST_F(KeptConnectionsTest, ConcurrentRequestsShareThePool) {
  constexpr int kThreads = 10;
  constexpr int kRequests = 15;
  auto server = Client();
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequests && failures[t].empty(); ++i) {
        if (i % 3 == 2) {
          auto result = server->NewAPIRequest("GET", "/objects/hosts/missing", "");
          if (!result || result->Code != 404) failures[t] = "missing host not 404";
        } else {
          failures[t] = GetWeb01(*server);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  auto requests = fake_->requests();
  EXPECT_EQ(requests.size(), static_cast<size_t>(kThreads * kRequests));
  EXPECT_LE(Ports(requests).size(), static_cast<size_t>(kThreads));

  // One after another, all on one connection.
  fake_->clearRequests();
  for (int i = 0; i < 5; ++i) ASSERT_EQ(GetWeb01(*server), "");
  EXPECT_EQ(Ports(fake_->requests()).size(), 1u);
}

// A kept connection that the server closed while it was idle is replaced, and
// the request goes out once, on the new one; so does a server that closes
// every connection after its reply.
TEST_F(KeptConnectionsTest, ConnectionsTheServerClosedAreReplaced) {
  auto server = Client();
  ASSERT_EQ(GetWeb01(*server), "");
  EXPECT_EQ(fake_->closeKept(), 1);
  ASSERT_EQ(GetWeb01(*server), "");
  auto created =
      server->CreateObject("hosts", "host name", "web02", R"({"attrs":{"address":"192.0.2.2"}})",
                           [&] { return server->GetObject("hosts", "host name", "web02"); });
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(fake_->closeKept(), 1);
  EXPECT_FALSE(server->DeleteObject("hosts", "host name", "web02", true));
  auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 5u);  // GET, GET, PUT, GET back, DELETE
  EXPECT_NE(requests[0].clientPort, requests[1].clientPort);
  EXPECT_EQ(requests[1].clientPort, requests[3].clientPort);
  EXPECT_NE(requests[3].clientPort, requests[4].clientPort);
  EXPECT_EQ(requests[4].method, "DELETE");

  fake_->clearRequests();
  fake_->setKeepAlive(false);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(GetWeb01(*server), "");
  EXPECT_EQ(Ports(fake_->requests()).size(), 3u);
}

// A kept connection closed after the request went out: a get is sent again
// on a new connection; a write is not (it may have taken effect), and its
// error is the one of a reply that never came.
TEST_F(KeptConnectionsTest, AClosedConnectionResendsGetsButNotWrites) {
  auto server = Client();
  ASSERT_EQ(GetWeb01(*server), "");
  fake_->addFault(R"({"method":"GET","action":"close","count":1})");
  ASSERT_EQ(GetWeb01(*server), "");

  fake_->clearRequests();
  fake_->addFault(R"({"method":"PUT","action":"close","apply":true,"count":1})");
  auto created =
      server->NewAPIRequest("PUT", "/objects/hosts/web02", R"({"attrs":{"address":"192.0.2.2"}})");
  ASSERT_FALSE(created.ok());
  EXPECT_TRUE(created.error().unanswered()) << created.error().message();
  auto requests = fake_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_NE(fake_->objectsJson().find("web02"), std::string::npos);
}

// The pool hands out the most recently used connection, and closes those
// idle for longer than its limit instead.
TEST(ConnectionPool, ConnectionsIdleForLongerThanTheLimitAreClosed) {
  std::atomic<bool> aborted{false};
  auto client = [&] { return std::make_shared<HTTPClient>(true, 1000, &aborted, nullptr, 1024); };
  ConnectionPool pool(ConnectionPool::kDefaultSize, 5s);
  auto t0 = ConnectionPool::Clock::now();
  auto older = client(), newer = client();
  std::weak_ptr<HTTPClient> olderGone = older;
  pool.Give(std::move(older), t0);
  pool.Give(newer, t0 + 3s);
  EXPECT_EQ(pool.Take(t0 + 4s), newer);
  pool.Give(newer, t0 + 4s);
  // At 6 s the older one is past the limit: closed, not handed out.
  EXPECT_EQ(pool.Take(t0 + 6s), newer);
  EXPECT_EQ(pool.Idle(), 0u);
  EXPECT_TRUE(olderGone.expired());
  pool.Give(newer, t0 + 6s);
  EXPECT_EQ(pool.Take(t0 + 11s + 1ms), nullptr);
  EXPECT_EQ(pool.Idle(), 0u);
}

// A kept connection that the server gave up while it waited, without a word
// the client could notice: a get on it is sent again on a new connection; a
// write fails as one whose reply never came, which most likely never arrived,
// and the next request opens a new connection. With an idle limit below the
// server's, such a connection is never used.
TEST_F(KeptConnectionsTest, ConnectionsKeptLongerThanTheServerKeepsThem) {
  struct Case {
    const char* what;
    std::chrono::milliseconds idleLimit;
    bool writeFails;
  } cases[] = {
      {"kept longer than the server keeps them", 5s, true},
      {"closed before the server gives them up", 150ms, false},
  };
  const std::string body = R"({"attrs":{"address":"192.0.2.2"}})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_->reset();
    fake_->plantObject("hosts", "web01", R"({"address":"192.0.2.1"})");
    fake_->setKeepAliveTimeout(0.3);
    auto server = New("root", "secret", fake_->baseURL(), true);
    server->ReuseConnections(ConnectionPool::kDefaultSize, c.idleLimit);
    ASSERT_EQ(GetWeb01(*server), "");
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(GetWeb01(*server), "");
    std::this_thread::sleep_for(500ms);
    fake_->clearRequests();
    auto created = server->NewAPIRequest("PUT", "/objects/hosts/web02", body);
    if (c.writeFails) {
      ASSERT_FALSE(created.ok());
      EXPECT_TRUE(created.error().keptConnectionClosed()) << created.error().message();
      EXPECT_TRUE(created.error().unanswered());
      EXPECT_NE(created.error().message().find("the kept connection closed without a reply"),
                std::string::npos);
      EXPECT_TRUE(fake_->requests().empty());
      created = server->NewAPIRequest("PUT", "/objects/hosts/web02", body);
    }
    ASSERT_TRUE(created.ok()) << created.error().message();
    EXPECT_EQ(created->Code, 200);
    ASSERT_EQ(fake_->requests().size(), 1u);
  }
}

// A stop ends a get in flight on a kept connection, lets a write in flight
// run to its reply, and no request starts after it.
TEST_F(KeptConnectionsTest, AStopInTheMiddle) {
  auto server = Client();
  ASSERT_EQ(GetWeb01(*server), "");
  ASSERT_EQ(GetWeb01(*server), "");
  fake_->clearRequests();
  fake_->addFault(R"({"method":"GET","action":"hang"})");
  fake_->addFault(R"({"method":"PUT","action":"pass","delay":1.5})");
  common::Result<APIResult> get = common::Error("not run");
  common::Result<APIResult> put = common::Error("not run");
  auto start = std::chrono::steady_clock::now();
  std::thread getter([&] { get = server->NewAPIRequest("GET", "/objects/hosts/web01", ""); });
  std::thread putter(
      [&] { put = server->NewAPIRequest("PUT", "/objects/hosts/web02", R"({"attrs":{}})"); });
  while (fake_->requests().size() < 2) std::this_thread::sleep_for(10ms);
  server->Stop();
  getter.join();
  auto getEnded = std::chrono::steady_clock::now() - start;
  putter.join();
  ASSERT_FALSE(get.ok());
  EXPECT_NE(get.error().message().find("request cancelled"), std::string::npos)
      << get.error().message();
  EXPECT_LT(getEnded, 5s);
  ASSERT_TRUE(put.ok()) << put.error().message();
  EXPECT_EQ(put->Code, 200);

  fake_->clearRequests();
  auto later = server->NewAPIRequest("GET", "/objects/hosts/web01", "");
  ASSERT_FALSE(later.ok());
  EXPECT_NE(later.error().message().find("request not sent"), std::string::npos);
  EXPECT_TRUE(fake_->requests().empty());
}

}  // namespace
}  // namespace apiclient
