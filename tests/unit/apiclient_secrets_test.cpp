// Secrets in texts: masked where they can appear (the credentials a request
// carries, a URL's user part, whatever the server echoes), and nothing else
// rewritten, whatever the password, short or made of common letters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/http_client.h"
#include "apiclient/redact.h"
#include "support/fake_server.h"
#include "unit/fake_server_fixture.h"

namespace apiclient {
namespace {

using testsupport::FakeServer;

TEST(MaskTest, MasksCopiesThatStandAloneAndLeavesLongerWordsAlone) {
  struct Case {
    std::string text, secret, want;
  } cases[] = {
      {"Failed to connect to 127.0.0.1 port 1: Couldn't connect to server", "o",
       "Failed to connect to 127.0.0.1 port 1: Couldn't connect to server"},
      {"Failed to connect to 127.0.0.1", "e", "Failed to connect to 127.0.0.1"},
      {"Denied for o.", "o", "Denied for ********."},
      {"password=o; user o, o", "o", "password=********; user ********, ********"},
      {"o", "o", "********"},
      {"oo o", "o", "oo ********"},
      {"\"Zq7-korvia2-pw-4471\" is wrong", "Zq7-korvia2-pw-4471", "\"********\" is wrong"},
      {"Zq7-korvia2-pw-4471Zq7-korvia2-pw-4471", "Zq7-korvia2-pw-4471",
       "Zq7-korvia2-pw-4471Zq7-korvia2-pw-4471"},
      // Only letters and digits glue: a secret without them at an edge is masked there.
      {"a-b - c", "-", "a********b ******** c"},
      {"b3BzOm8=abc xb3BzOm8=", "b3BzOm8=", "********abc xb3BzOm8="},
      {"pw!x pw!", "pw!", "********x ********"},
      {"ops:o@host", "o", "ops:********@host"},
      {"Authorization: Basic b3BzOm8=\r\n", "b3BzOm8=", "Authorization: Basic ********\r\n"},
      {"caf\xC3\xA9o o\xC3\xA9", "o", "caf\xC3\xA9o o\xC3\xA9"},
      {"snake_o o_snake", "o", "snake_o o_snake"},
      {"nothing to mask", "", "nothing to mask"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.secret);
    EXPECT_EQ(Mask(c.text, c.secret), c.want);
  }
}

TEST(RedactTest, DropsTheUserPartOfAnyURLAndNothingElse) {
  struct Case {
    std::string url, password, shown, urlPassword;
  } cases[] = {
      {"https://ops:o@127.0.0.1:5665/v1/objects/hosts/web01", "o",
       "https://127.0.0.1:5665/v1/objects/hosts/web01", "o"},
      {"https://ops@host/v1", "o", "https://host/v1", ""},
      {"https://ops:p@ss@host/v1", "p@ss", "https://host/v1", "p@ss"},
      {"https:/ops:o@host/v1", "o", "https:/host/v1", "o"},
      {"https:ops:o@host/v1", "o", "https:host/v1", "o"},
      {"ops:o@host/v1", "o", "ops:host/v1", ""},
      {"//ops:o@host/v1", "o", "//host/v1", "o"},
      {"https://host/v1/objects/hosts/go@home", "o", "https://host/v1/objects/hosts/go@home", ""},
      {"https://host/v1/objects/users/o@home", "o", "https://host/v1/objects/users/********@home",
       ""},
      {"https://ops:123/abc@host/v1", "123/abc", "https://ops:********@host/v1", ""},
      {"https://host/v1?filter=a@b", "o", "https://host/v1?filter=a@b", ""},
      {"https://host/v1", "o", "https://host/v1", ""},
      {"", "o", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Redact(c.url, c.password), c.shown);
    EXPECT_EQ(URLPassword(c.url), c.urlPassword);
  }
}

// The passwords of the trials: short, made of letters that every message
// holds, and a long one.
const char* const kPasswords[] = {"o", "e", "to", "Zq7-korvia2-pw-4471"};

class SecretsTest : public fixture::WithFakeServer<> {};

std::string JSONString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Nothing that stands alone is left to mask, and no credentials remain.
void ExpectClean(const std::string& text, const std::string& password,
                 const std::string& credentials) {
  EXPECT_EQ(Mask(text, password), text);
  EXPECT_EQ(text.find(credentials), std::string::npos) << text;
  if (password.size() > 3) {
    EXPECT_EQ(text.find(password.substr(0, 4)), std::string::npos) << text;
  }
}

TEST_F(SecretsTest, WhatTheServerEchoesLosesTheSecretsAndKeepsEveryOtherWord) {
  for (std::string pw : kPasswords) {
    SCOPED_TRACE(pw);
    const std::string credentials = Base64("ops:" + pw);
    auto server = New("ops", pw, fake_->baseURL(), true);
    struct Case {
      const char* name;
      std::string rule;  // the fault that answers the delete
      std::string message, detail;
    };
    std::string header = "Authorization: Basic " + credentials;
    std::string longReason = std::string(295, 'x') + " " + pw;
    std::vector<Case> cases = {
        {"status line",
         R"({"status":500,"reason":)" + JSONString("Not allowed, go on: " + pw) +
             R"(,"body":"{}"})",
         "500 Not allowed, go on: ********", ""},
        {"status and results",
         R"({"status":401,"body":)" +
             JSONString(R"({"error":401,"status":"Unauthorized )" + pw + R"(","results":[)" +
                        R"({"code":401,"errors":["password )" + pw + R"( is wrong","echo: )" +
                        header + R"("],"status":"rejected for )" + pw + R"("}]})") +
             "}",
         "Unauthorized ********",
         "password ******** is wrong echo: Authorization: Basic ******** (rejected for ********)"},
        {"decoded credentials",
         R"({"status":403,"body":)" + JSONString(R"({"status":"user ops:)" + pw + R"( refused"})") +
             "}",
         "user ops:******** refused", ""},
        {"secret at the cut",
         R"({"status":500,"body":)" +
             JSONString(R"({"status":"no","results":[{"code":500,"errors":[")" + longReason +
                        R"("]}]})") +
             "}",
         "no", std::string(295, 'x') + " **** [... 4 more bytes]"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      fake_->clearFaults();
      fake_->addFault(R"({"method":"DELETE",)" + c.rule.substr(1));
      common::MaybeError err = server->DeleteObject("users", "user name", "ops", false);
      ASSERT_TRUE(err.has_value());
      EXPECT_EQ(err->message(), c.message);
      EXPECT_EQ(err->detail(), c.detail);
      ExpectClean(err->message() + "\n" + err->detail(), pw, credentials);
    }

    // A body that is no JSON: the reader's error quotes it.
    fake_->clearFaults();
    fake_->addFault(R"({"method":"DELETE","status":500,"content_type":"text/plain","body":)" +
                    JSONString("\"denied for " + pw + " (" + header + ")") + "}");
    common::MaybeError err = server->DeleteObject("users", "user name", "ops", false);
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->message().find("denied for ******** (Authorization: Basic ********)"),
              std::string::npos)
        << err->message();
    ExpectClean(err->message(), pw, credentials);

    // A get's status reaches the caller's own messages.
    fake_->clearFaults();
    fake_->addFault(R"({"method":"GET","status":500,"reason":)" + JSONString("no " + pw) +
                    R"(,"body":"{}"})");
    auto got = server->GetObject("users", "user name", "ops");
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->Status, "500 no ********");
  }
}

TEST_F(SecretsTest, TextsAboutTheURLKeepTheirWordsAndLoseTheUserPart) {
  for (std::string pw : kPasswords) {
    SCOPED_TRACE(pw);
    std::string root = fake_->rootURL();
    std::string hostPort = root.substr(std::string("https://").size());
    std::string withUser = "https://ops:" + pw + "@" + hostPort + "/v1";

    // Refused: nothing listens on the port.
    int closed = testsupport::UnusedLoopbackPort();
    std::string refusedURL = "https://ops:" + pw + "@127.0.0.1:" + std::to_string(closed) + "/v1";
    auto refused = New("ops", pw, refusedURL, true);
    refused->SetConnectRetryDelaysForTesting({});
    common::MaybeError err = refused->Connect();
    ASSERT_TRUE(err.has_value());
    std::string prefix = "Get \"https://127.0.0.1:" + std::to_string(closed) +
                         "/v1\": Failed to connect to 127.0.0.1 port " + std::to_string(closed);
    EXPECT_EQ(err->message().substr(0, prefix.size()), prefix);
    EXPECT_EQ(err->message().find("********"), std::string::npos) << err->message();

    // Not sent: a control character in the path.
    auto parsed = New("ops", pw, withUser, true)->NewAPIRequest("GET", "/objects/hosts/a\x01", "");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(
        parsed.error().message().rfind("parse \"https://" + hostPort + "/v1/objects/hosts/a", 0),
        0u)
        << parsed.error().message();
    EXPECT_EQ(parsed.error().message().find("********"), std::string::npos);

    // Verification on, the fake server's certificate is self-signed.
    auto tls = New("ops", pw, withUser, false);
    err = tls->Connect();
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message().rfind("Get \"https://" + hostPort + "/v1\": SSL", 0), 0u)
        << err->message();
    EXPECT_EQ(err->message().find("********"), std::string::npos);
    ExpectClean(err->message(), pw, Base64("ops:" + pw));
    EXPECT_EQ(err->message().find("ops:"), std::string::npos);
  }
}

}  // namespace
}  // namespace apiclient
