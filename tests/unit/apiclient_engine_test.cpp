// The request engine and the probe against the fake server: headers, URLs, TLS,
// proxies, failures, time limits and concurrent use.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apiclient/client.h"
#include "support/fake_server.h"
#include "unit/fake_server_fixture.h"

namespace apiclient {
namespace {

// Curl words the limit as "timed out after N milliseconds", or "SSL connection timeout"
// when it strikes during the handshake.
bool IsTimeLimitError(const std::string& message) {
  // Both spellings are needed, as neither text contains the other: "timeout" is not found in
  // "timed out after 500 milliseconds".
  return message.find("timed out") != std::string::npos ||
         message.find("timeout") != std::string::npos;
}

using testsupport::FakeServer;
using testsupport::LoggedRequest;

using namespace std::chrono_literals;

// The helpers are static and work on the shared fake_, so a test that sends several requests
// empties the log with clearRequests() or reset() before it calls OnlyRequest() again.
class ApiEngineTest : public fixture::WithFakeServer<> {
 protected:
  // Each call makes a new Server, so the HTTP client, TLS sessions, time limit and abort state of
  // one test step do not carry over to the next. Verification is off by default because the fake
  // server's certificate does not pass it.
  static std::shared_ptr<Server> Client(bool allowUnverifiedSSL = true) {
    return New("root", "secret", fake_->baseURL(), allowUnverifiedSSL);
  }

  // The port is looked up anew on each call, so a test that compares the URL with an error message
  // has to keep the returned string.
  static std::string UnusedBaseURL() {
    return "https://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/v1";
  }

  // The one request the server saw.
  static LoggedRequest OnlyRequest() {
    // EXPECT is used because ASSERT macros need a function that returns void. After a failed count
    // the code runs on, so an empty log yields a default LoggedRequest and front() is never called
    // on an empty vector.
    auto requests = fake_->requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? LoggedRequest{} : requests.front();
  }
};

// Sets environment variables for one scope.
class ScopedEnv {
 public:
  // Each name is expected once. A repeated name would save the value set by its first entry, and
  // the destructor would restore that one last.
  ScopedEnv(std::vector<std::pair<std::string, std::string>> vars) {
    for (auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      // The old value is copied into a string before setenv runs, since the pointer from getenv
      // may not survive a change of the environment. nullopt marks a variable that was not set,
      // which differs from one set to an empty value.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  // Variables that did not exist before are removed again and not left empty, so later tests in
  // the same process see the environment they would have seen without this scope.
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ApiEngineTest, SendsAuthAndJSONHeadersInOrder) {
  auto result = Client()->NewAPIRequest("GET", "/objects/hosts/web01", "");
  ASSERT_TRUE(result.ok()) << result.error().message();
  // No host is planted, so the server answers 404. That still counts as an ok() result: the call
  // fails only when no usable envelope comes back, and the refusal itself is found in Code and
  // Status.
  EXPECT_EQ(result->Code, 404);
  EXPECT_EQ(result->Status, "No objects found.");

  LoggedRequest request = OnlyRequest();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/v1/objects/hosts/web01");
  EXPECT_EQ(request.body, "");
  // Headers that curl adds by itself, such as Host, are left out, while the order of arrival is
  // kept. The comparison below therefore checks the order as well as the values.
  std::vector<std::string> ours;
  for (const auto& [name, value] : request.headers) {
    if (name == "Authorization" || name == "Accept" || name == "Content-Type") {
      ours.push_back(name + ": " + value);
    }
  }
  EXPECT_EQ(ours, (std::vector<std::string>{
                      "Authorization: Basic cm9vdDpzZWNyZXQ=", "Accept: application/json",
                      "Content-Type: application/json"}));
  // Curl sends an Accept header of its own unless it is given one, so a count of one shows that
  // the default was replaced and not joined by a second.
  EXPECT_EQ(request.headerCount("Accept"), 1);
  EXPECT_EQ(request.headerCount("Expect"), 0);
  EXPECT_EQ(request.headerCount("Content-Length"), 0);
}

TEST_F(ApiEngineTest, SendsMethodAndBodyAsGiven) {
  auto result = Client()->NewAPIRequest("PUT", "/objects/users/u1", R"({"attrs":{"email":"a@b"}})");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->Code, 200);
  LoggedRequest request = OnlyRequest();
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, R"({"attrs":{"email":"a@b"}})");
  EXPECT_EQ(request.header("Content-Type"), "application/json");

  // A large body is sent at once, without waiting for "100 Continue".
  fake_->clearRequests();
  // 2 << 20 is 2097152 filler bytes, well past the size at which curl by itself would add "Expect:
  // 100-continue" to an upload.
  std::string big = R"({"attrs":{"email":")" + std::string(2 << 20, 'x') + R"("}})";
  ASSERT_TRUE(Client()->NewAPIRequest("PUT", "/objects/users/u2", big).ok());
  request = OnlyRequest();
  EXPECT_EQ(request.headerCount("Expect"), 0);
  // Comparing sizes keeps a failure readable: it prints two numbers and not two bodies of 2 MiB.
  EXPECT_EQ(request.body.size(), big.size());

  fake_->clearRequests();
  ASSERT_TRUE(Client()->NewAPIRequest("DELETE", "/objects/users/u1", "").ok());
  request = OnlyRequest();
  EXPECT_EQ(request.method, "DELETE");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
}

TEST_F(ApiEngineTest, CredentialsAreCheckedByTheServer) {
  auto wrong =
      New("root", "wrong", fake_->baseURL(), true)->NewAPIRequest("GET", "/objects/hosts/x", "");
  ASSERT_TRUE(wrong.ok()) << "a 401 reply is an envelope, not an error";
  EXPECT_EQ(wrong->Code, 401);
  EXPECT_EQ(wrong->ErrorString, "Unauthorized. Please check your user credentials.");

  // Other lengths need other Base64 padding; a colon may be part of the password.
  for (auto [user, password] : {std::pair{"ops", "p:ss w\xc3\xb6rd"}, std::pair{"ab", "cd"}}) {
    FakeServer::Options options;
    options.user = user;
    options.password = password;
    // The accepted login is fixed by the options at start, so each pair gets a server of its own
    // and leaves the shared one alone.
    auto other = FakeServer::Start(options);
    auto result =
        New(user, password, other->baseURL(), true)->NewAPIRequest("GET", "/objects/hosts/x", "");
    ASSERT_TRUE(result.ok()) << result.error().message();
    // A 404 proves the login, because the server got as far as looking for the host. Refused
    // credentials would give 401, as in the first half of this test.
    EXPECT_EQ(result->Code, 404) << user << " was not let in";
  }
}

TEST_F(ApiEngineTest, JoinsBaseURLAndPathAsTheyAre) {
  // The path is appended without any repair. With a base ending in "/v1", "objects/hosts/web01"
  // becomes "/v1objects/hosts/web01", a double slash stays double, and "%20" and "%2F" arrive
  // still escaped.
  struct Case {
    const char* path;
    const char* seen;
  } cases[] = {
      {"/objects/hosts/web01", "/v1/objects/hosts/web01"},
      {"objects/hosts/web01", "/v1objects/hosts/web01"},
      {"//objects/hosts/", "/v1//objects/hosts/"},
      {"/objects/hosts/a%20b?cascade=1&x=%2F", "/v1/objects/hosts/a%20b?cascade=1&x=%2F"},
      {"/objects/services/web01!ping", "/v1/objects/services/web01!ping"},
      {"", "/v1"},
  };
  for (const auto& c : cases) {
    fake_->clearRequests();
    // The result is ignored because only the path in the server's log matters here.
    Client()->NewAPIRequest("GET", c.path, "");  // "/v1" answers with HTML
    EXPECT_EQ(OnlyRequest().path, c.seen);
  }
}

TEST_F(ApiEngineTest, IgnoresProxySettings) {
  // Nothing listens on the proxy's port, so a request that followed these settings would fail to
  // connect. The 404 envelope below can only come from a direct connection.
  std::string proxy = "http://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort());
  // Curl knows these variables in lower case and, for several of them, in upper case too, so both
  // forms are set. The two no-proxy variables are overwritten as well, so that an exemption
  // inherited from the caller's environment does not decide the outcome.
  ScopedEnv env({{"HTTPS_PROXY", proxy},
                 {"https_proxy", proxy},
                 {"ALL_PROXY", proxy},
                 {"all_proxy", proxy},
                 {"NO_PROXY", ""},
                 {"no_proxy", ""}});
  auto result = Client()->NewAPIRequest("GET", "/objects/hosts/x", "");
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_EQ(result->Code, 404);
}

TEST_F(ApiEngineTest, VerifiesTheCertificateUnlessAllowed) {
  auto verified = Client(false)->NewAPIRequest("GET", "/objects/hosts/x", "");
  ASSERT_FALSE(verified.ok());
  std::string prefix = "Get \"" + fake_->baseURL() + "/objects/hosts/x\": ";
  // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
  // The prefix is the method with only its first letter in upper case, then the quoted full URL.
  EXPECT_EQ(verified.error().message().rfind(prefix, 0), 0u) << verified.error().message();
  EXPECT_NE(verified.error().message().find("certificate"), std::string::npos)
      << verified.error().message();
  // The handshake fails before any HTTP is sent, so neither the request nor its credentials reach
  // the server's log.
  EXPECT_TRUE(fake_->requests().empty());

  auto unverified = Client(true)->NewAPIRequest("GET", "/objects/hosts/x", "");
  ASSERT_TRUE(unverified.ok()) << unverified.error().message();
}

TEST_F(ApiEngineTest, ConnectionFailuresAreErrors) {
  std::string base = UnusedBaseURL();
  auto server = New("root", "secret", base, true);
  // Without retry delays the refusal is reported at once and the test has no pauses to sit
  // through.
  server->SetConnectRetryDelaysForTesting({});
  auto refused = server->NewAPIRequest("DELETE", "/objects/hosts/x?cascade=1", "");
  ASSERT_FALSE(refused.ok());
  std::string message = refused.error().message();
  EXPECT_EQ(message.rfind("Delete \"" + base + "/objects/hosts/x?cascade=1\": ", 0), 0u) << message;
  // Leaving out the first letter accepts both "Connect" and "connect".
  EXPECT_NE(message.find("onnect"), std::string::npos) << message;

  for (const char* action : {"close", "reset"}) {
    // Clears the fault of the previous round, so that only the one added next is in force.
    fake_->reset();
    fake_->addFault(std::string(R"({"action":")") + action + R"("})");
    auto result = Client()->NewAPIRequest("GET", "/objects/hosts/x", "");
    ASSERT_FALSE(result.ok()) << action;
    EXPECT_EQ(result.error().message().rfind("Get \"", 0), 0u) << result.error().message();
  }
}

TEST_F(ApiEngineTest, NeverEchoesThePassword) {
  std::string hostPort = UnusedBaseURL().substr(8);
  // Userinfo in the base URL, well-formed or not ("/" belongs in no userinfo).
  for (std::string password : {"hunter2", "hun/ter2"}) {
    // With "hun/ter2" the slash ends the authority early, so a URL parser sees "root:hun" as host
    // and port and the rest as path. Hiding the password must therefore not depend on the URL
    // parsing as intended.
    auto server = New("root", password, "https://root:" + password + "@" + hostPort, true);
    server->SetConnectRetryDelaysForTesting({});
    // The first path gets as far as the refused connection, while the other two are rejected while
    // the URL is checked. Both kinds of message quote something of the request, so both are
    // searched for the password.
    for (const char* path : {"/objects/hosts/x", "/objects/hosts/%zz", "/objects/hosts/\x01"}) {
      auto result = server->NewAPIRequest("GET", path, "");
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message().find(password), std::string::npos)
          << result.error().message();
      EXPECT_EQ(result.error().detail().find(password), std::string::npos);
    }
    auto probe = server->Connect();
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->message().find(password), std::string::npos) << probe->message();
  }
}

TEST_F(ApiEngineTest, StopsAtTheTimeLimit) {
  fake_->addFault(R"({"action":"hang"})");
  auto server = Client();
  server->SetRequestTimeoutForTesting(500ms);
  auto start = std::chrono::steady_clock::now();
  auto result = server->NewAPIRequest("GET", "/objects/hosts/x", "");
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(IsTimeLimitError(result.error().message())) << result.error().message();
  EXPECT_EQ(result.error().message().rfind("Get \"", 0), 0u);
  // The lower bound shows that the limit ended the request and not some earlier failure, with 50
  // ms of slack for timer rounding. The upper bound is wide so that a slow machine still passes.
  EXPECT_GE(elapsed, 450ms);
  EXPECT_LT(elapsed, 10s);
}

TEST_F(ApiEngineTest, AbortEndsTheRequestInFlightAndEveryLaterOne) {
  fake_->addFault(R"({"action":"hang"})");
  auto server = Client();
  auto start = std::chrono::steady_clock::now();
  // The thread waits until the server has logged the request, so the abort strikes while the reply
  // is awaited. An earlier abort would only test the refusal of later requests, which is checked
  // further down.
  std::thread stopper([&] {
    while (fake_->requests().empty()) std::this_thread::sleep_for(10ms);
    server->Abort();
  });
  auto result = server->NewAPIRequest("GET", "/objects/hosts/x", "");
  // The join comes before the assertions because a failing ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole process.
  stopper.join();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message().find("request cancelled"), std::string::npos)
      << result.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  // The log still holds the aborted request. Once it is emptied, an empty log proves that the
  // later request was never sent.
  fake_->clearRequests();
  EXPECT_FALSE(server->NewAPIRequest("GET", "/objects/hosts/x", "").ok());
  EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(ApiEngineTest, RefusesBadRequestsBeforeSending) {
  // The error is a part of the message, not all of it. A bad escape is quoted from the percent
  // sign for at most three characters: "%zz", "%4", or "%" alone at the end. The first path is
  // split into two literals because a hex escape takes in every hex digit after it, so "\x01b"
  // would be a single character.
  struct Case {
    const char* method;
    const char* path;
    const char* error;
  } cases[] = {
      {"GET",
       "/objects/hosts/a\x01"
       "b",
       "invalid control character in URL"},
      {"GET", "/objects/hosts/a\nb", "invalid control character in URL"},
      {"GET", "/objects/hosts/a\x7f", "invalid control character in URL"},
      {"GET", "/objects/hosts/%zz", "invalid URL escape \"%zz\""},
      {"GET", "/objects/hosts/50%", "invalid URL escape \"%\""},
      {"GET", "/objects/hosts/%4", "invalid URL escape \"%4\""},
      {"GET", "/objects/hosts/a b", "invalid character \" \" in URL"},
      {"GET", "/objects/hosts/x?q=a b", "invalid character \" \" in URL"},
      {"GET", "/objects/hosts/caf\xc3\xa9", "invalid character"},
      {"GET", "/objects/hosts/a\"b", "invalid character \"\\\"\" in URL"},
      {"GE T", "/objects/hosts/x", "invalid method \"GE T\""},
      {"GET\r\n", "/objects/hosts/x", "invalid method"},
      {"", "/objects/hosts/x", "invalid method \"\""},
      {"G(ET)", "/objects/hosts/x", "invalid method"},
  };
  auto server = Client();
  for (const auto& c : cases) {
    auto result = server->NewAPIRequest(c.method, c.path, "");
    ASSERT_FALSE(result.ok()) << c.path;
    EXPECT_NE(result.error().message().find(c.error), std::string::npos)
        << c.path << ": " << result.error().message();
  }
  // One check after the loop covers all cases, since a single request that slipped through would
  // stay in the log.
  EXPECT_TRUE(fake_->requests().empty());

  auto badBase =
      New("root", "secret", "https://127.0.0.1:" + std::to_string(fake_->port()) + " /v1", true);
  EXPECT_FALSE(badBase->NewAPIRequest("GET", "/objects/hosts/x", "").ok());
  // Connect() returns nullopt on success, so this expects an error: the probe refuses the space in
  // the base URL just as a request does.
  EXPECT_FALSE(badBase->Connect() == std::nullopt);
  EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(ApiEngineTest, StatusTextComesFromTheStatusLine) {
  // Code and text fall back separately. The body {"Code":200} under HTTP status 500 gives Code 200
  // but the text "500 Internal Server Error", because only Status is absent. With
  // {"Code":201,"Status":"made"} both come from the body and the status line is not used.
  struct Case {
    int status;
    const char* reason;
    const char* body;
    int64_t code;
    const char* text;
  } cases[] = {
      {404, "Not Found", "{}", 404, "404 Not Found"},
      {503, "Busy Right Now", R"({"results":[]})", 503, "503 Busy Right Now"},
      {500, "Internal Server Error", R"({"Code":200})", 200, "500 Internal Server Error"},
      {200, "OK", R"({"Code":201,"Status":"made"})", 201, "made"},
  };
  for (const auto& c : cases) {
    fake_->reset();
    // The fault is itself JSON, so the body goes through json::Write to become a quoted and
    // escaped string. The reason is pasted in as it is and must contain no quote or backslash.
    fake_->addFault(std::string(R"({"action":"reply","status":)") + std::to_string(c.status) +
                    R"(,"reason":")" + c.reason + R"(","body":)" +
                    json::Write(json::Value(std::string(c.body))) + "}");
    auto result = Client()->NewAPIRequest("GET", "/objects/hosts/x", "");
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->Code, c.code);
    EXPECT_EQ(result->Status, c.text);
    EXPECT_EQ(result->ErrorString, c.text);
  }
}

TEST_F(ApiEngineTest, RepliesThatAreNotAnEnvelope) {
  // The trailing spaces in the truncated bodies make the cut fall behind the complete value. The
  // second such body has braces, a bracket and an escaped quote inside a string, so finding the
  // end of the value takes more than counting brackets.
  struct Case {
    const char* fault;
    bool ok;
    const char* error;  // start of the error
  } cases[] = {
      {R"({"action":"reply","status":502,"content_type":"text/html","body":"<html>Bad Gateway</html>"})",
       false, "json: "},
      {R"({"action":"reply","status":200,"body":""})", false, "json: "},
      {R"({"action":"reply","status":200,"body":"[{\"Code\":200}]"})", false,
       "json: cannot unmarshal array"},
      // Only the first value is read, so a body cut after it is enough ...
      {R"({"action":"truncate","status":200,"body":"{\"Code\":201}                              "})",
       true, ""},
      {R"({"action":"truncate","status":200,)"
       R"("body":"{\"Code\":201,\"x\":[\"}\\\"]{\"]}                                    "})",
       true, ""},
      // ... but one cut inside it is not.
      {R"({"action":"truncate","status":200,"body":"{\"results\":[{\"name\":\"a\"}]}"})", false,
       "Get \""},
  };
  for (const auto& c : cases) {
    fake_->reset();
    fake_->addFault(c.fault);
    auto result = Client()->NewAPIRequest("GET", "/objects/hosts/x", "");
    ASSERT_EQ(result.ok(), c.ok) << c.fault;
    if (c.ok) {
      // The HTTP status is 200 in these cases, so 201 shows that the Code was read from the cut
      // body.
      EXPECT_EQ(result->Code, 201);
    } else {
      // The start of the message tells the failures apart: "json: " for a reply that arrived but
      // could not be decoded, "Get" with the URL for a transfer that broke off.
      EXPECT_EQ(result.error().message().rfind(c.error, 0), 0u) << result.error().message();
    }
  }
}

// The probe only asks whether something at the base URL speaks HTTP. A page that is not JSON, a
// refused login and an unknown path all count as success, so wrong credentials show up only in
// later requests.
TEST_F(ApiEngineTest, ConnectProbesTheBaseURLOnce) {
  struct Case {
    std::string user;
    std::string base;
    const char* seen;
  } cases[] = {
      {"root", fake_->baseURL(), "/v1"},          // 200, an HTML page
      {"nobody", fake_->baseURL(), "/v1"},        // 401
      {"root", fake_->rootURL() + "/v2", "/v2"},  // 404
  };
  for (const auto& c : cases) {
    fake_->clearRequests();
    auto server = New(c.user, "secret", c.base, true);
    // New() only stores the settings; the HTTP client is made by the first probe or request.
    EXPECT_FALSE(server->HasHTTPClientForTesting());
    auto err = server->Connect();
    // The streamed text is evaluated only when the expectation fails, which is when err holds a
    // value, so the dereference never meets an empty optional.
    EXPECT_FALSE(err) << err->message();
    EXPECT_TRUE(server->HasHTTPClientForTesting());
    LoggedRequest request = OnlyRequest();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, c.seen);
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization").rfind("Basic ", 0), 0u);
  }
}

TEST_F(ApiEngineTest, ConnectDoesNotWaitForTheBody) {
  fake_->addFault(R"({"path":"/v1","action":"truncate","status":200,"body":"<html>never ends"})");
  auto server = Client();
  server->SetRequestTimeoutForTesting(5s);
  // The probe is content once the status and headers are in. NewAPIRequest, in contrast, reports a
  // body that breaks off inside its value as an error.
  EXPECT_FALSE(server->Connect());
}

TEST_F(ApiEngineTest, FailedProbeClearsTheClient) {
  auto server = Client();
  // A successful probe comes first so that there is a client for the failing one to clear.
  ASSERT_FALSE(server->Connect());
  ASSERT_TRUE(server->HasHTTPClientForTesting());

  fake_->addFault(R"({"action":"hang"})");
  server->SetRequestTimeoutForTesting(300ms);
  auto timedOut = server->Connect();
  ASSERT_TRUE(timedOut.has_value());
  EXPECT_EQ(timedOut->message().rfind("Get \"" + fake_->baseURL() + "\": ", 0), 0u)
      << timedOut->message();
  EXPECT_TRUE(IsTimeLimitError(timedOut->message())) << timedOut->message();
  EXPECT_FALSE(server->HasHTTPClientForTesting());

  auto refused = New("root", "secret", UnusedBaseURL(), true);
  refused->SetConnectRetryDelaysForTesting({});
  // A failed request and a failed probe differ here: the request leaves the client in place for
  // the next call, and only Connect() drops it.
  ASSERT_TRUE(refused->NewAPIRequest("GET", "", "").ok() == false);
  EXPECT_TRUE(refused->HasHTTPClientForTesting()) << "a request keeps its client";
  EXPECT_TRUE(refused->Connect().has_value());
  EXPECT_FALSE(refused->HasHTTPClientForTesting());

  auto unverified = Client(false);
  EXPECT_TRUE(unverified->Connect().has_value());
  EXPECT_FALSE(unverified->HasHTTPClientForTesting());
}

TEST_F(ApiEngineTest, ConcurrentRequestsGetTheirOwnEnvelopes) {
  constexpr int kThreads = 8;
  constexpr int kRequests = 20;
  for (int t = 0; t < kThreads; ++t) {
    // Thread 3 asks for "h3" and expects the address 192.0.2.3. Since no two threads share a name
    // or an address, a reply handed to the wrong thread is noticed.
    fake_->plantObject("hosts", "h" + std::to_string(t),
                       R"({"address":"192.0.2.)" + std::to_string(t) + R"("})");
  }
  auto server = Client();
  // Each thread writes only its own element and the vector never grows, so no lock is needed. The
  // main thread reads the texts after the joins.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while the threads run. The other captures
    // are references to locals that outlive the threads, as all are joined below.
    threads.emplace_back([&, t] {
      std::string name = "h" + std::to_string(t);
      for (int i = 0; i < kRequests && failures[t].empty(); ++i) {
        // Even rounds fetch an existing host and odd rounds a missing one, so 200 and 404 replies
        // are in flight together on the one Server.
        if (i % 2 == 0) {
          auto hosts = server->GetObjectEntries("hosts", name);
          if (!hosts) {
            failures[t] = hosts.error().message();
          } else if (hosts->size() != 1 || *(*hosts)[0].find("name") != json::Value(name) ||
                     *(*hosts)[0].find("attrs")->find("address") !=
                         json::Value("192.0.2." + std::to_string(t))) {
            failures[t] = "wrong record for " + name;
          }
        } else {
          auto result = server->NewAPIRequest("GET", "/objects/hosts/missing-" + name, "");
          if (!result) {
            failures[t] = result.error().message();
          } else if (result->Code != 404) {
            failures[t] = "wrong code for " + name;
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  // 8 threads times 20 rounds is 160 requests. A higher count would mean that requests were
  // repeated, a lower one that a thread stopped early.
  EXPECT_EQ(fake_->requests().size(), static_cast<size_t>(kThreads * kRequests));
}

// Each request opens a connection of its own, but resumes the TLS session of
// an earlier one; a server that refuses resumption is served all the same, and
// with verification on a bad certificate fails every request, not just the first.
TEST_F(ApiEngineTest, RequestsResumeTLSSessionsOnNewConnections) {
  fake_->plantObject("hosts", "web01", "{}");
  auto server = Client();
  ASSERT_FALSE(server->Connect());
  for (int i = 0; i < 4; ++i) {
    auto hosts = server->GetObjectEntries("hosts", "web01");
    ASSERT_TRUE(hosts.ok()) << hosts.error().message();
    EXPECT_EQ(hosts->size(), 1u);
  }
  auto requests = fake_->requests();
  // The probe and the four reads make five requests. The probe does the full handshake and the
  // reads, at indexes 1 to 4, resume.
  ASSERT_EQ(requests.size(), 5u);
  std::set<int> ports;
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    ports.insert(requests[i].clientPort);
    EXPECT_EQ(requests[i].tlsResumed, i > 0);
  }
  // Every connection has its own client port, so five different ports mean that no connection was
  // reused.
  EXPECT_EQ(ports.size(), requests.size());

  // Another API connection starts with sessions of its own.
  fake_->clearRequests();
  ASSERT_TRUE(Client()->GetObjectEntries("hosts", "web01").ok());
  EXPECT_FALSE(OnlyRequest().tlsResumed);

  // The inner loop repeats the request on the same client because a resumed handshake does not
  // present the certificate again. If a session from the failed attempt were kept, the second
  // request could get past the check.
  for (int i = 0; i < 2; ++i) {
    auto verified = Client(false);
    for (int j = 0; j < 2; ++j) {
      auto result = verified->NewAPIRequest("GET", "/objects/hosts/web01", "");
      ASSERT_FALSE(result.ok());
      EXPECT_NE(result.error().message().find("certificate"), std::string::npos)
          << result.error().message();
    }
  }

  FakeServer::Options refusing;
  refusing.noTLSResumption = true;
  auto strict = FakeServer::Start(refusing);
  strict->plantObject("hosts", "web01", "{}");
  auto other = New("root", "secret", strict->baseURL(), true);
  for (int i = 0; i < 3; ++i) {
    auto hosts = other->GetObjectEntries("hosts", "web01");
    ASSERT_TRUE(hosts.ok()) << hosts.error().message();
    EXPECT_EQ(hosts->size(), 1u);
  }
  // All requests above succeeded, so this shows that they fell back to full handshakes and did not
  // fail for want of a session.
  for (const LoggedRequest& r : strict->requests()) EXPECT_FALSE(r.tlsResumed);
}

}  // namespace
}  // namespace apiclient
