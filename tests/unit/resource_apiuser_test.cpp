// What is special to korvia2_apiuser; the contract every kind keeps is in
// resource_kinds_test.cpp. Here: the password rules, a write-only password
// sent from the configuration and never kept, password changes in place, a
// password never read back, and passwords kept out of error texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvia2/resource/data_sources.h"
#include "korvia2/resource/resources.h"
#include "unit/resource_test_support.h"

namespace {

using resourcetest::Show;
using resourcetest::Strings;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using tfplugin::Value;

class ResourceApiUser : public resourcetest::ResourceTest {
 protected:
  ResourceApiUser() : ResourceTest("korvia2_apiuser") {}
  Value Ci(Value::Entries attrs) const {
    attrs["name"] = Value::String("ci");
    return Object(std::move(attrs));
  }
  Value StoredCi(Value::Entries attrs) const { return WithId(Ci(std::move(attrs)), "ci"); }
};

// Validation refuses what no API user may hold; a way to log in only a
// create needs (an existing one keeps its password: an import holds none).
TEST_F(ResourceApiUser, PasswordRulesNameTheAttributeAtFault) {
  const Value s = Value::String("s3cret");
  struct Case {
    const char* name;
    Value::Entries config;
    std::vector<std::string> faults;        // attributes, at validation
    std::vector<std::string> createFaults;  // and for a create
  } cases[] = {
      {"a password", {{"password", s}}, {}, {}},
      {"a write-only password", {{"password_wo", s}}, {}, {}},
      {"a write-only password with its version",
       {{"password_wo", s}, {"password_wo_version", Value::String("1")}},
       {},
       {}},
      {"a client certificate alone", {{"client_cn", Value::String("ci.example.com")}}, {}, {}},
      {"both passwords", {{"password", s}, {"password_wo", s}}, {"password_wo"}, {}},
      {"a version without the write-only password",
       {{"password", s}, {"password_wo_version", Value::String("1")}},
       {"password_wo_version"},
       {}},
      {"no way to log in", {}, {}, {"password"}},
      {"an empty password is none", {{"password", Value::String("")}}, {}, {"password"}},
      {"a version alone",
       {{"password_wo_version", Value::String("1")}},
       {"password_wo_version"},
       {"password"}},
      {"not known yet", {{"password", Value::Unknown()}}, {}, {}},
      {"a version beside a write-only password not known yet",
       {{"password_wo", Value::Unknown()}, {"password_wo_version", Value::String("1")}},
       {},
       {}},
  };
  auto attributes = [](const std::vector<tfplugin::ConfigProblem>& problems) {
    std::vector<std::string> out;
    for (const tfplugin::ConfigProblem& p : problems) {
      out.push_back(p.attribute);
      EXPECT_THAT(p.message, Not(HasSubstr("s3cret")));
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(attributes(resource_.ConfigCheck(Ci(c.config))), c.faults);
    EXPECT_EQ(attributes(resource_.CreateCheck(Ci(c.config))), c.createFaults);
  }
}

// The plan holds no write-only value: the create takes it from the
// configuration, and what it leaves for the state holds none.
TEST_F(ResourceApiUser, AWriteOnlyPasswordIsSentFromTheConfigurationAndNeverKept) {
  Value planned = Ci({{"password_wo_version", Value::String("1")}});
  Value config = planned;
  config.setAttr("password_wo", Value::String("s3cret"));
  tfplugin::ResourceData d(schema_, planned);
  d.SetConfig(config);
  EXPECT_NO_ERROR(Create(d));
  auto log = fake_->requests();
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(resourcetest::Line(log[0]), "PUT /v1/objects/apiusers/ci");
  EXPECT_EQ(log[0].body, R"({"attrs":{"password":"s3cret"}})");
  EXPECT_DATA(d, WithId(planned, "ci"));
  EXPECT_THAT(Show(d.value()), Not(HasSubstr("s3cret")));
}

// Only what changed is sent; the write-only password goes again exactly
// when its version changes.
TEST_F(ResourceApiUser, UpdatesSendAPasswordInPlaceWhenItOrItsVersionChanges) {
  const Value v1 = Value::String("1"), v2 = Value::String("2");
  const Value cnA = Value::String("a.example.com"), cnB = Value::String("b.example.com");
  struct Case {
    const char* name;
    Value::Entries prior, planned;
    Value writeOnly;  // the configuration's password_wo
    std::string body;
  } cases[] = {
      {"version changed",
       {{"password_wo_version", v1}},
       {{"password_wo_version", v2}},
       Value::String("n3w"),
       R"({"attrs":{"password":"n3w"}})"},
      {"the stored password changed",
       {{"password", Value::String("old")}},
       {{"password", Value::String("n3w")}},
       Value::Null(),
       R"({"attrs":{"password":"n3w"}})"},
      {"another attribute changed, the version kept",
       {{"password_wo_version", v1}, {"client_cn", cnA}},
       {{"password_wo_version", v1}, {"client_cn", cnB}},
       Value::String("n3w"),
       R"({"attrs":{"client_cn":"b.example.com"}})"},
      {"from the stored password to a write-only one",
       {{"password", Value::String("old")}},
       {{"password_wo_version", v1}},
       Value::String("n3w"),
       R"({"attrs":{"password":"n3w"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    fake_->plantObject("apiusers", "ci", R"({"client_cn":"a.example.com"})");
    fake_->clearRequests();
    Value planned = StoredCi(c.planned);
    Value config = Ci(c.planned);
    config.setAttr("password_wo", c.writeOnly);
    tfplugin::ResourceData d(schema_, planned);
    d.SetPrior(StoredCi(c.prior));
    d.SetConfig(config);
    ASSERT_TRUE(resource_.Update != nullptr);
    EXPECT_NO_ERROR(resource_.Update(d, meta_));
    auto log = fake_->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(resourcetest::Line(log[0]), "POST /v1/objects/apiusers/ci");
    EXPECT_EQ(log[0].body, c.body);
    EXPECT_DATA(d, planned);
  }
}

// Even a server that showed a password would not be read: a refresh keeps
// the stored one, an import and the data source have none.
TEST_F(ResourceApiUser, APasswordIsNeverReadBack) {
  ReplyResults("/objects/apiusers/ci",
               R"({"name":"ci","attrs":{"password":"other","client_cn":"ci.example.com",)"
               R"("permissions":["objects/query/Host"]}})");
  Value stored = StoredCi({{"password", Value::String("s3cret")},
                           {"client_cn", Value::String("ci.example.com")},
                           {"permissions", Strings({"objects/query/Host"})}});
  tfplugin::ResourceData refreshed(schema_, stored);
  EXPECT_NO_ERROR(Read(refreshed));
  EXPECT_DATA(refreshed, stored);

  tfplugin::ResourceData imported(schema_, Object({{"id", Value::String("ci")}}));
  EXPECT_NO_ERROR(korvia2::ResourceRegistry().at("korvia2_apiuser").Import(imported, meta_));
  Value want = stored;
  want.setAttr("password", Value::Null());
  EXPECT_DATA(imported, want);

  auto dataSources = korvia2::DataSourceRegistry();
  const tfplugin::Schema& ds = dataSources.at("korvia2_apiuser").schema;
  std::vector<std::string> names;
  for (const tfplugin::Attribute& a : ds.attributes) names.push_back(a.name);
  EXPECT_THAT(names, ElementsAre("name", "client_cn", "permissions", "templates", "zone"));
}

// A refusal that quotes the password it was sent shows it masked.
TEST_F(ResourceApiUser, ARefusalQuotingThePasswordMasksIt) {
  struct Case {
    const char* name;
    const char* attribute;
    bool writeOnly;
  } cases[] = {
      {"stored password", "password", false},
      {"write-only password", "password_wo", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_->reset();
    Reply("PUT", "/objects/apiusers/ci", 500,
          R"({"results":[{"code":500,"errors":["Error: password 's3cret' is too weak"],)"
          R"("status":"Object could not be created: 's3cret'."}]})",
          "Internal Server Error");
    Value planned = Ci({});
    Value config = Ci({{c.attribute, Value::String("s3cret")}});
    if (!c.writeOnly) planned = config;
    tfplugin::ResourceData d(schema_, planned);
    d.SetConfig(config);
    common::MaybeError err = Create(d);
    ASSERT_TRUE(err.has_value());
    EXPECT_THAT(err->message() + err->detail(), Not(HasSubstr("s3cret")));
    EXPECT_THAT(err->detail(), HasSubstr("password '********' is too weak"));
  }
}

}  // namespace
