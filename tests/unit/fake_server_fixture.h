// The fixture of the unit tests that run against the fake server: one server
// per suite, emptied before each test, a fresh API connection per test, and
// the helpers for planted replies and the request log. A suite that plants
// what all its tests read does so in its own SetUpTestSuite (after this
// one's) and overrides SetUp.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/json.h"
#include "support/fake_server.h"

namespace fixture {

using testsupport::FakeServer;
using testsupport::LoggedRequest;

// A method and path as the server saw them, e.g. "GET /v1/objects/hosts/web01".
inline std::string Line(const LoggedRequest& r) { return r.method + " " + r.path; }

template <class Base = ::testing::Test>
class WithFakeServer : public Base {
 public:
  static void SetUpTestSuite() { fake_ = FakeServer::Start(); }
  static void TearDownTestSuite() { fake_.reset(); }

 protected:
  void SetUp() override {
    fake_->reset();
    server_ = Client();
  }

  // An API connection to the fake server, as the configure step makes it
  // with insecure_skip_tls_verify on.
  static std::shared_ptr<apiclient::Server> Client() {
    return apiclient::New("root", "secret", fake_->baseURL(), true);
  }

  // Answers `method` requests to `path` (below /v1, as sent) with this
  // reply: every one, or the next `count`.
  static void Reply(const std::string& method, const std::string& path, int status,
                    const std::string& body, const std::string& reason = "", int count = 0) {
    using apiclient::json::Value;
    std::string rule = R"({"action":"reply","method":)" + apiclient::json::Write(Value(method)) +
                       R"(,"path":)" + apiclient::json::Write(Value("/v1" + path)) +
                       R"(,"status":)" + std::to_string(status) + R"(,"body":)" +
                       apiclient::json::Write(Value(body));
    if (!reason.empty()) rule += R"(,"reason":)" + apiclient::json::Write(Value(reason));
    if (count > 0) rule += R"(,"count":)" + std::to_string(count);
    fake_->addFault(rule + "}");
  }
  // A get reply holding these result entries (JSON objects, comma-separated).
  static void ReplyResults(const std::string& path, const std::string& entries) {
    Reply("GET", path, 200, R"({"results":[)" + entries + "]}");
  }

  // The requests the server saw, as Line gives them.
  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const LoggedRequest& r : fake_->requests()) out.push_back(Line(r));
    return out;
  }

  inline static std::unique_ptr<FakeServer> fake_;
  std::shared_ptr<apiclient::Server> server_;
};

}  // namespace fixture
