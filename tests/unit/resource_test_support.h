// The fixture of the resource callback tests: a registered resource type
// against the fake server, resource data built on the announced schema, and
// readable values in failure messages.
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
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/resources.h"
#include "korvia2/resource/run_memory.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"
#include "tfplugin/value.h"
#include "unit/fake_server_fixture.h"

namespace resourcetest {

using fixture::Line;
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

// The error of a reply that is an HTML page, "<html>busy</html>", not JSON.
inline constexpr char kBusyPageError[] =
    "json: parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
    "last read: '<'";

inline Value Strings(const std::vector<std::string>& items) { return Value::StringList(items); }
inline Value StringMap(const std::map<std::string, std::string>& items) {
  return Value::StringMap(items);
}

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

// The fake server's fixture with the meta value that the provider's
// configure step gives for it (every setting off), fresh for each test.
template <class Base = ::testing::Test>
class WithProvider : public fixture::WithFakeServer<Base> {
 protected:
  void SetUp() override {
    fixture::WithFakeServer<Base>::SetUp();
    meta_ = MetaOf(this->server_);
  }

  // The meta value of a configure step with the settings as given.
  static tfplugin::Meta MetaOf(std::shared_ptr<apiclient::Server> server,
                               bool updateInPlace = false) {
    return korvia2::Connection{std::move(server), updateInPlace, false, false,
                               std::make_shared<korvia2::RunMemory>()};
  }

  tfplugin::Meta meta_;
};

// A resource type as the provider registers it (see ResourceRegistry): the
// callbacks the tests call are those Terraform's calls reach.
class ResourceTest : public WithProvider<> {
 protected:
  explicit ResourceTest(const std::string& type)
      : resource_(korvia2::ResourceRegistry().at(type)),
        schema_(tfplugin::AnnouncedResourceSchema(resource_)) {}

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
  common::MaybeError Import(tfplugin::ResourceData& d) { return resource_.Import(d, meta_); }

  // The refusal a delete gets from a server error.
  static void FailDeletes(const std::string& path) {
    Reply("DELETE", path, 500,
          R"({"results":[{"code":500,"errors":["boom"],"status":"Object could not be deleted."}]})",
          "Internal Server Error");
  }

  // Create and Read both pass the get's error on unchanged, with the text
  // `message`. Create's PUT succeeded, so the object keeps its ID and the
  // error is partial.
  void ExpectGetErrorPassedOn(const std::string& message, const Value& planned,
                              const std::string& id, const Value& stored) {
    tfplugin::ResourceData created(schema_, planned);
    common::MaybeError err = Create(created);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), message);
    EXPECT_TRUE(err->partial());
    EXPECT_DATA(created, WithId(planned, id));

    tfplugin::ResourceData read(schema_, stored);
    err = Read(read);
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), message);
    EXPECT_DATA(read, stored);
  }

  tfplugin::Resource resource_;
  tfplugin::Schema schema_;
};

}  // namespace resourcetest
