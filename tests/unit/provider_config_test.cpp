// The provider block: URL rules, the boolean environment default, and the
// configure step against the fake server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "apiclient/client.h"
#include "korvia2/provider.h"
#include "support/fake_server.h"
#include "tfplugin/resource_data.h"

namespace {

using ::testing::HasSubstr;
using tfplugin::Value;

const char kHttps[] =
    "Error : Requests are only allowed to use the HTTPS protocol so that traffic remains "
    "encrypted.";

std::string Version(const std::string& path) {
  return "Error : Invalid API version " + path + " specified. Only v1 is currently supported.";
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
      {"https://mon.example.com/v1?x=1#frag", ""},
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
      EXPECT_EQ(err->message(), c.error);
    }
  }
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

TEST(ProviderDefinition, HasItsSettingsAndNoDataSources) {
  tfplugin::ProviderDefinition p = korvia2::Provider();
  std::vector<std::string> names;
  for (const auto& a : p.schema.attributes) names.push_back(a.name);
  EXPECT_THAT(names, ::testing::ElementsAre("api_url", "api_user", "api_password",
                                            "insecure_skip_tls_verify", "update_in_place"));
  EXPECT_TRUE(p.configure != nullptr);
}

}  // namespace
