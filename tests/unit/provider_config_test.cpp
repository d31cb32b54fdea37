// The provider block: URL rules, the boolean environment default, and the
// configure step against the fake server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "korvia2/provider/provider.h"
#include "korvia2/resource/resource_common.h"
#include "support/fake_server.h"
#include "tfplugin/resource_data.h"
#include "unit/fake_server_fixture.h"

namespace {

using ::testing::HasSubstr;
using tfplugin::Value;

const char kHttps[] =
    "Error : Requests are only allowed to use the HTTPS protocol so that traffic remains "
    "encrypted.";

std::string Version(const std::string& path) {
  return "Error : Invalid API version " + path + " specified. Only v1 is currently supported.";
}

std::string Refused(const std::string& part) {
  return "Error : api_url must not contain a " + part;
}

TEST(ValidateURL, AcceptsHttpsWithAPathEndingInV1AndRejectsTheRest) {
  struct Case {
    std::string url;
    std::string error;  // "" = accepted
  } cases[] = {
      {"https://mon.example.com/v1", ""},
      {"HTTPS://mon.example.com/v1", ""},
      {"HtTpS://mon.example.com:5665/v1", ""},
      {"https://mon.example.com/api/v1", ""},
      {"https://mon.example.com/v1?x=1#frag", Refused("query")},
      {"https://mon.example.com/v1?", Refused("query")},
      {"https://mon.example.com/v1#f", Refused("fragment")},
      {"https://mon.example.com/a%2Fv1", ""},  // the decoded path ends in /v1
      {"http://mon.example.com/v1", kHttps},
      {"ftp://mon.example.com/v1", kHttps},
      {"mon.example.com/v1", kHttps},
      {"", kHttps},
      {"https://mon.example.com/v1/", Version("/v1/")},
      {"https://mon.example.com/V1", Version("/V1")},
      {"https://mon.example.com:5665", Version("")},
      {"https://mon.example.com/", Version("/")},
      {"https://mon.example.com/v2", Version("/v2")},
      {"https://mon.example.com/a%20b", Version("/a b")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    common::MaybeError err = korvia2::validateURL(c.url);
    if (c.error.empty()) {
      EXPECT_FALSE(err.has_value()) << err->message();
    } else {
      ASSERT_TRUE(err.has_value());
      if (c.error.rfind("Error : api_url", 0) == 0) {
        EXPECT_THAT(err->message(), ::testing::StartsWith(c.error));
      } else {
        EXPECT_EQ(err->message(), c.error);
      }
    }
  }
}

// The detail names the setting that supplied the URL, shows it without
// userinfo and gives the expected form.
TEST(ValidateURL, DetailNamesTheSettingAndTheExpectedForm) {
  for (const char* setting : {"api_url", "KORVIA2_API_URL"}) {
    SCOPED_TRACE(setting);
    for (const char* url :
         {"http://ops:hunter2@mon.example.com/v1", "https://ops:hunter2@mon.example.com/v1/",
          "https://mon/v1?x=1", "https://ops:hunter2@mon.example.com/%zz"}) {
      SCOPED_TRACE(url);
      common::MaybeError err = korvia2::validateURL(url, setting);
      ASSERT_TRUE(err.has_value());
      EXPECT_THAT(err->detail(), ::testing::StartsWith(std::string(setting) + " is \""));
      EXPECT_THAT(err->detail(), HasSubstr("https://HOST[:PORT]/.../v1, with no trailing slash"));
      EXPECT_THAT(err->detail(), ::testing::Not(HasSubstr("hunter2")));
      EXPECT_THAT(err->detail(), ::testing::Not(HasSubstr("ops")));
    }
  }
  EXPECT_EQ(korvia2::validateURL("http://ops:pw@mon:5665/v1", "api_url")->detail(),
            "api_url is \"http://mon:5665/v1\"; the expected form is https://HOST[:PORT]/.../v1, "
            "with no trailing slash, for example https://korvia2.example.com:5665/v1.");
}

TEST(ValidateURL, ParserErrorsDoNotRepeatTheURL) {
  struct Case {
    std::string url;
    std::string fragment;
  } cases[] = {
      {"https://user:hunter2@mon.example.com/%zz/v1", "invalid URL escape"},
      {"https://user:hunter2@mon.example.com/\x01/v1", "invalid control character"},
      {"https://user:hunter2@mon.example.com/a b/v1", "invalid character \" \""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    common::MaybeError err = korvia2::validateURL(c.url);
    ASSERT_TRUE(err.has_value());
    EXPECT_THAT(err->message(), HasSubstr(c.fragment));
    EXPECT_THAT(err->message(), ::testing::Not(HasSubstr("hunter2")));
  }
}

TEST(EnvBoolDefaultFunc, IsTrueOnlyForExactlyTrue) {
  struct Case {
    const char* value;  // nullptr = unset
    bool want;
  } cases[] = {{"true", true},   {"True", false},  {"TRUE", false}, {"1", false},    {"yes", false},
               {" true", false}, {"true ", false}, {"", false},     {nullptr, false}};
  auto fn = korvia2::EnvBoolDefaultFunc("KORVIA2_TEST_BOOL");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    if (c.value == nullptr) {
      unsetenv("KORVIA2_TEST_BOOL");
    } else {
      setenv("KORVIA2_TEST_BOOL", c.value, 1);
    }
    auto v = fn();
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, Value::Bool(c.want));
  }
  unsetenv("KORVIA2_TEST_BOOL");
}

// Configure with these provider-block values; the rest come from defaults.
struct Configured {
  common::Result<tfplugin::Meta> meta;
  std::vector<common::Error> warnings;
};
Configured Configure(const tfplugin::ProviderDefinition& p, Value::Entries given,
                     const std::vector<std::string>& defaulted = {}) {
  for (const auto& a : p.schema.attributes) given.try_emplace(a.name);
  tfplugin::ResourceData d(p.schema, Value::Object(std::move(given)));
  for (const std::string& key : defaulted) d.MarkDefaulted(key);
  common::Result<tfplugin::Meta> meta = korvia2::configureProvider(d);
  return {std::move(meta), d.Warnings()};
}

class ConfigureOnTheFakeServer : public fixture::WithFakeServer<> {};

TEST_F(ConfigureOnTheFakeServer, WarnsWhenTheProbeIsAnswered401) {
  tfplugin::ProviderDefinition p = korvia2::Provider();
  auto settings = [&](const char* password) {
    return Value::Entries{{"api_url", Value::String(fake_->baseURL())},
                          {"api_user", Value::String("root")},
                          {"api_password", Value::String(password)},
                          {"insecure_skip_tls_verify", Value::Bool(true)}};
  };
  Configured good = Configure(p, settings("secret"));
  EXPECT_TRUE(good.meta.ok());
  EXPECT_TRUE(good.warnings.empty());

  Configured wrong = Configure(p, settings("wrong"), {"api_password"});
  EXPECT_TRUE(wrong.meta.ok());
  ASSERT_EQ(wrong.warnings.size(), 1u);
  EXPECT_EQ(wrong.warnings[0].message(), "The Korvia2 server refused the credentials");
  EXPECT_THAT(wrong.warnings[0].detail(), HasSubstr("check api_user and KORVIA2_API_PASSWORD"));
  EXPECT_THAT(wrong.warnings[0].detail(), ::testing::Not(HasSubstr("wrong")));
}

TEST(ConfigureProvider, URLErrorsNameTheSettingThatSuppliedTheURL) {
  tfplugin::ProviderDefinition p = korvia2::Provider();
  Value::Entries settings{{"api_url", Value::String("https://root:pw@mon.example.com/v2")},
                          {"api_user", Value::String("root")},
                          {"api_password", Value::String("pw")}};
  Configured fromBlock = Configure(p, settings);
  ASSERT_FALSE(fromBlock.meta.ok());
  EXPECT_THAT(fromBlock.meta.error().detail(), ::testing::StartsWith("api_url is \"https://mon"));
  Configured fromEnv = Configure(p, settings, {"api_url"});
  ASSERT_FALSE(fromEnv.meta.ok());
  EXPECT_THAT(fromEnv.meta.error().detail(),
              ::testing::StartsWith("KORVIA2_API_URL is \"https://mon"));
}

// Each failover URL is checked by the rules of api_url, and its errors name
// the setting that gave it and its position there.
TEST(ConfigureProvider, FailoverURLErrorsNameTheSettingAndThePosition) {
  tfplugin::ProviderDefinition p = korvia2::Provider();
  auto settings = [](std::vector<std::string> failover) {
    return Value::Entries{{"api_url", Value::String("https://m1.example.com/v1")},
                          {"api_user", Value::String("root")},
                          {"api_password", Value::String("pw")},
                          {"api_failover_urls", Value::StringList(failover)}};
  };
  struct Case {
    std::vector<std::string> failover;
    std::vector<std::string> defaulted;
    std::string message;
    std::string detail;
  } cases[] = {
      {{"http://m2.example.com/v1"}, {}, kHttps, "api_failover_urls[0] is \"http://m2"},
      {{"https://m2.example.com/v1", "https://m3.example.com/v2"},
       {"api_failover_urls"},
       Version("/v2"),
       "KORVIA2_API_FAILOVER_URLS[1] is \"https://m3"},
      {{"https://m2.example.com/v1?x"},
       {},
       "Error : api_failover_urls[0] must not contain a query",
       "api_failover_urls[0] is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    Configured got = Configure(p, settings(c.failover), c.defaulted);
    ASSERT_FALSE(got.meta.ok());
    EXPECT_THAT(got.meta.error().message(), ::testing::StartsWith(c.message));
    EXPECT_THAT(got.meta.error().detail(), ::testing::StartsWith(c.detail));
  }
}

TEST(ConfigureProvider, FailoverURLsFromTheEnvironmentAreCommaSeparated) {
  tfplugin::ProviderDefinition p = korvia2::Provider();
  const tfplugin::Attribute* a = p.schema.Find("api_failover_urls");
  ASSERT_NE(a, nullptr);
  struct Case {
    const char* value;
    std::optional<std::vector<std::string>> urls;
  } cases[] = {
      {nullptr, std::nullopt},
      {"", std::nullopt},
      {"https://m2/v1", std::vector<std::string>{"https://m2/v1"}},
      {" https://m2/v1 ,, https://m3/v1,",
       std::vector<std::string>{"https://m2/v1", "https://m3/v1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      setenv("KORVIA2_API_FAILOVER_URLS", c.value, 1);
    } else {
      unsetenv("KORVIA2_API_FAILOVER_URLS");
    }
    std::optional<Value> got = a->Default();
    if (!c.urls) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, Value::StringList(*c.urls));
    }
  }
  unsetenv("KORVIA2_API_FAILOVER_URLS");
}

// The user and the password come from their own variables; while the
// environment holds a client certificate and not them, they default to empty,
// so that the certificate logs in alone.
TEST(ConfigureProvider, LoginDefaultsAreEmptyBesideAClientCertificateFromTheEnvironment) {
  tfplugin::ProviderDefinition p = korvia2::Provider();
  const tfplugin::Attribute* user = p.schema.Find("api_user");
  const tfplugin::Attribute* password = p.schema.Find("api_password");
  ASSERT_NE(user, nullptr);
  ASSERT_NE(password, nullptr);
  const char* kVariables[] = {"KORVIA2_API_USER", "KORVIA2_API_PASSWORD",
                              "KORVIA2_CLIENT_CERTIFICATE"};
  struct Case {
    const char* name;
    std::vector<const char*> values;  // of kVariables, nullptr = unset
    std::optional<std::string> user, password;
  } cases[] = {
      {"nothing", {nullptr, nullptr, nullptr}, std::nullopt, std::nullopt},
      {"a user and password", {"root", "secret", nullptr}, "root", "secret"},
      {"a certificate", {nullptr, nullptr, "client.crt"}, "", ""},
      {"a certificate and a user", {"root", nullptr, "client.crt"}, "root", ""},
      {"a certificate and a password", {"root", "secret", "client.crt"}, "root", "secret"},
      {"empty variables", {"", "", ""}, std::nullopt, std::nullopt},
  };
  auto asText = [](const std::optional<Value>& v) -> std::optional<std::string> {
    if (!v) return std::nullopt;
    return v->str();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.values.size(); ++i) {
      if (c.values[i]) {
        setenv(kVariables[i], c.values[i], 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
    EXPECT_EQ(asText(user->Default()), c.user);
    EXPECT_EQ(asText(password->Default()), c.password);
  }
  for (const char* v : kVariables) unsetenv(v);
}

TEST(ConfigureProvider, ServerNamesFromTheEnvironmentAreURLNamePairs) {
  tfplugin::ProviderDefinition p = korvia2::Provider();
  const tfplugin::Attribute* a = p.schema.Find("tls_server_names");
  ASSERT_NE(a, nullptr);
  struct Case {
    const char* value;
    std::optional<std::map<std::string, std::string>> names;
  } cases[] = {
      {"", std::nullopt},
      {" https://m1/v1=m1.example.com , https://m2/v1=m2.example.com,",
       std::map<std::string, std::string>{{"https://m1/v1", "m1.example.com"},
                                          {"https://m2/v1", "m2.example.com"}}},
      // The name follows the last "="; an entry without one has no name,
      // which the check of the settings refuses.
      {"https://m1/a=b/v1=m1", std::map<std::string, std::string>{{"https://m1/a=b/v1", "m1"}}},
      {"https://m1/v1", std::map<std::string, std::string>{{"https://m1/v1", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setenv("KORVIA2_TLS_SERVER_NAMES", c.value, 1);
    std::optional<Value> got = a->Default();
    if (!c.names) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, Value::StringMap(*c.names));
    }
  }
  unsetenv("KORVIA2_TLS_SERVER_NAMES");
}

// The probe goes on to a failover URL when api_url does not answer, and says
// so. It waits for the retries of the unreachable api_url (3 seconds).
TEST_F(ConfigureOnTheFakeServer, WarnsWhenTheProbeUsesAFailoverURL) {
  tfplugin::ProviderDefinition p = korvia2::Provider();
  std::string down =
      "https://127.0.0.1:" + std::to_string(testsupport::UnusedLoopbackPort()) + "/v1";
  Configured got = Configure(p, {{"api_url", Value::String(down)},
                                 {"api_user", Value::String("root")},
                                 {"api_password", Value::String("secret")},
                                 {"insecure_skip_tls_verify", Value::Bool(true)},
                                 {"api_failover_urls", Value::StringList({fake_->baseURL()})}});
  ASSERT_TRUE(got.meta.ok()) << got.meta.error().message();
  ASSERT_EQ(got.warnings.size(), 1u);
  EXPECT_EQ(got.warnings[0].message(),
            "master " + down + " is not reachable: using " + fake_->baseURL());
  auto server = std::any_cast<korvia2::Connection>(*got.meta).server;
  EXPECT_EQ(server->MasterInUse(), fake_->baseURL());
}

TEST(ProviderDefinition, HasItsSettings) {
  tfplugin::ProviderDefinition p = korvia2::Provider();
  std::vector<std::string> names;
  for (const auto& a : p.schema.attributes) names.push_back(a.name);
  EXPECT_THAT(names, ::testing::ElementsAre("api_url", "api_user", "api_password",
                                            "insecure_skip_tls_verify", "update_in_place",
                                            "check_references", "api_failover_urls",
                                            "reuse_connections", "forget_deleted_objects",
                                            "ca_certificate", "client_certificate", "client_key",
                                            "tls_server_name", "tls_server_names"));
  EXPECT_TRUE(p.configure != nullptr);
}

// Kept connections only when asked for: each request opens its own otherwise.
TEST_F(ConfigureOnTheFakeServer, ReusesConnectionsOnlyWhenTheSettingIsTrue) {
  for (bool reuse : {false, true}) {
    SCOPED_TRACE(reuse);
    tfplugin::ProviderDefinition p = korvia2::Provider();
    Configured got = Configure(p, {{"api_url", Value::String(fake_->baseURL())},
                                   {"api_user", Value::String("root")},
                                   {"api_password", Value::String("secret")},
                                   {"insecure_skip_tls_verify", Value::Bool(true)},
                                   {"reuse_connections", Value::Bool(reuse)}});
    ASSERT_TRUE(got.meta.ok()) << got.meta.error().message();
    auto server = std::any_cast<korvia2::Connection>(*got.meta).server;
    EXPECT_EQ(server->ReusesConnections(), reuse);
  }
}

}  // namespace
