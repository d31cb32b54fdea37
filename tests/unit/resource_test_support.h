// Shared fixture of the resource callback tests: one fake server per suite, a
// fresh API connection per test, resource data built on the announced schema,
// and helpers for the request log and planted replies.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/json.h"
#include "common/result.h"
#include "support/fake_server.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"
#include "tfplugin/value.h"

namespace resourcetest {

using testsupport::FakeServer;
using testsupport::LoggedRequest;
using tfplugin::Value;

// A readable rendering of a value for failure messages.
inline std::string Show(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Unknown:
      return "(unknown)";
    case Value::Kind::String:
      return apiclient::json::Write(apiclient::json::Value(v.str()));
    case Value::Kind::Number:
      return v.number().ToString();
    case Value::Kind::Bool:
      return v.boolean() ? "true" : "false";
    case Value::Kind::List:
    case Value::Kind::Set:
    case Value::Kind::Tuple: {
      std::string out = "[";
      for (const Value& e : v.elements()) out += (out.size() > 1 ? "," : "") + Show(e);
      return out + "]";
    }
    case Value::Kind::Map:
    case Value::Kind::Object: {
      std::string out = "{";
      for (const auto& [k, e] : v.entries()) {
        out += (out.size() > 1 ? "," : "") + k + ":" + Show(e);
      }
      return out + "}";
    }
  }
  return "?";
}

inline Value Strings(const std::vector<std::string>& items) { return Value::StringList(items); }
inline Value StringMap(const std::map<std::string, std::string>& items) {
  return Value::StringMap(items);
}

// A method and path as the server saw them, e.g. "GET /v1/objects/hosts/web01".
inline std::string Line(const LoggedRequest& r) { return r.method + " " + r.path; }

// Asserts no error, showing it otherwise.
#define EXPECT_NO_ERROR(err)                                                \
  do {                                                                      \
    const common::MaybeError& e_ = (err);                                   \
    EXPECT_FALSE(e_.has_value()) << e_->message() << " / " << e_->detail(); \
  } while (0)

// Asserts an error whose message begins with `prefix`.
#define EXPECT_ERROR_PREFIX(err, prefix)                              \
  do {                                                                \
    const common::MaybeError& e_ = (err);                             \
    ASSERT_TRUE(e_.has_value()) << "no error, expected " << (prefix); \
    EXPECT_THAT(e_->message(), ::testing::StartsWith(prefix));        \
  } while (0)

// Asserts that the value `d` holds is `want`.
#define EXPECT_DATA(d, want)                                                             \
  EXPECT_EQ((d).value(), (want)) << "got  " << ::resourcetest::Show((d).value()) << "\n" \
                                 << "want " << ::resourcetest::Show(want)

template <tfplugin::Resource (*Build)()>
class ResourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fake_ = FakeServer::Start(); }
  static void TearDownTestSuite() { fake_.reset(); }
  void SetUp() override {
    fake_->reset();
    server_ = apiclient::New("root", "secret", fake_->baseURL(), true);
    meta_ = server_;
  }

  // An object with every attribute of the announced schema: the given ones,
  // the rest null.
  Value Object(Value::Entries attrs) const {
    for (const tfplugin::Attribute& a : schema_.attributes) attrs.try_emplace(a.name);
    return Value::Object(std::move(attrs));
  }
  // `v` with the resource ID set.
  static Value WithId(Value v, const std::string& id) {
    v.setAttr(tfplugin::kIdAttribute, Value::String(id));
    return v;
  }

  common::MaybeError Create(tfplugin::ResourceData& d) { return resource_.Create(d, meta_); }
  common::MaybeError Read(tfplugin::ResourceData& d) { return resource_.Read(d, meta_); }
  common::MaybeError Delete(tfplugin::ResourceData& d) { return resource_.Delete(d, meta_); }

  // Answers every `method` request to `path` (below /v1, as sent) with this reply.
  static void Reply(const std::string& method, const std::string& path, int status,
                    const std::string& body, const std::string& reason = "") {
    std::string rule = R"({"action":"reply","method":")" + method + R"(","path":"/v1)" + path +
                       R"(","status":)" + std::to_string(status) + R"(,"body":)" +
                       apiclient::json::Write(apiclient::json::Value(body));
    if (!reason.empty()) {
      rule += R"(,"reason":)" + apiclient::json::Write(apiclient::json::Value(reason));
    }
    fake_->addFault(rule + "}");
  }
  // A get reply holding these result entries (JSON objects, comma-separated).
  static void ReplyResults(const std::string& path, const std::string& entries) {
    Reply("GET", path, 200, R"({"results":[)" + entries + "]}");
  }

  static std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const LoggedRequest& r : fake_->requests()) out.push_back(Line(r));
    return out;
  }

  // The refusal a delete gets from a server error.
  static void FailDeletes(const std::string& path) {
    Reply("DELETE", path, 500,
          R"({"results":[{"code":500,"errors":["boom"],"status":"Object could not be deleted."}]})",
          "Internal Server Error");
  }

  // Create and Read both pass the client's get error on unchanged. Create's
  // PUT succeeded, so the object keeps its ID and the error is partial.
  void ExpectGetErrorPassedOn(const common::Error& direct, const Value& planned,
                              const std::string& id, const Value& stored) {
    tfplugin::ResourceData created(schema_, planned);
    common::MaybeError err = Create(created);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), direct.message());
    EXPECT_EQ(err->detail(), direct.detail());
    EXPECT_TRUE(err->partial());
    EXPECT_DATA(created, WithId(planned, id));

    tfplugin::ResourceData read(schema_, stored);
    err = Read(read);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), direct.message());
    EXPECT_DATA(read, stored);
  }

  inline static std::unique_ptr<FakeServer> fake_;
  std::shared_ptr<apiclient::Server> server_;
  tfplugin::Meta meta_;
  tfplugin::Resource resource_ = Build();
  tfplugin::Schema schema_ = tfplugin::AnnouncedResourceSchema(resource_);
};

}  // namespace resourcetest
