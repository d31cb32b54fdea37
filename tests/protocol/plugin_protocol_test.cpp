// The built plugin driven over its real channel, the way the hosts drive it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "korvia2/provider/provider.h"
#include "protocol/plugin_process.h"
#include "support/fake_server.h"
#include "tfplugin/dynamic_value.h"

namespace {

using ::testing::HasSubstr;
using testsupport::FakeServer;
using testsupport::PluginProcess;
using tfplugin::Value;

// Starts the built plugin as a child process and checks its handshake, schema, configuration,
// client authentication, validation, shutdown and log output. Helpers encode a provider block with
// the type taken from the provider's own schema and send it through Configure; tests then compare
// the returned diagnostics with the requests the fake server logged. One fake server serves the
// whole suite and is reset before each test, whereas the plugin is started anew, since its
// environment is fixed at start. The log tests build on the same fixture and read the plugin's
// standard error after it has exited.
const char kHttpsError[] =
    "Error : Requests are only allowed to use the HTTPS protocol so that traffic remains "
    "encrypted.";

tfplugin::Type ProviderType() { return korvia2::Provider().schema.ObjectType(); }

// A provider block; settings left out are null.
std::string Block(std::map<std::string, Value> settings) {
  // With no settings at all this yields a block of nulls, which is how a test leaves everything to
  // the environment.
  Value obj = tfplugin::NullObject(ProviderType());
  for (auto& [k, v] : settings) obj.setAttr(k, v);
  return tfplugin::EncodeMsgpack(obj, ProviderType());
}

// The returned status covers only the call itself; what the provider thinks of the configuration
// is in the diagnostics of `resp`, so callers check both.
grpc::Status Configure(PluginProcess& plugin, const std::string& msgpack,
                       tfplugin5::Configure::Response* resp) {
  grpc::ClientContext ctx;
  // The deadline turns a plugin that hangs while probing the server into a failed call instead of
  // a stuck test run.
  ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(90));
  tfplugin5::Configure::Request req;
  req.set_terraform_version("1.11.4");
  req.mutable_config()->set_msgpack(msgpack);
  return plugin.Provider()->Configure(&ctx, req, resp);
}

// Each summary ends in a newline, so the result is empty exactly when there are no diagnostics;
// comparing it with "" also prints the summaries on failure.
std::string Summaries(const tfplugin5::Configure::Response& resp) {
  std::string out;
  for (const auto& d : resp.diagnostics()) out += d.summary() + "\n";
  return out;
}

// Standard alphabet with padding, as HTTP Basic authentication uses. The 11 bytes of "root:secret"
// make three full groups and a rest of two bytes: 12 characters, then three more and one "=", 16
// in all.
std::string Base64(const std::string& s) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for a string shorter than two
  // bytes.
  for (; i + 2 < s.size(); i += 3) {
    // The casts keep a byte of 0x80 or above from being sign-extended into the upper bits. For
    // "roo" the value is 0x726f6f, which splits into 28, 38, 61 and 47, giving "cm9v".
    unsigned v = (uint8_t(s[i]) << 16) | (uint8_t(s[i + 1]) << 8) | uint8_t(s[i + 2]);
    for (int sh : {18, 12, 6, 0}) out += a[(v >> sh) & 63];
  }
  // Zero, one or two bytes are left here. A single byte fills two characters, the second padded
  // with zero bits, and needs "=="; with nothing left, neither branch runs.
  if (s.size() - i == 1) {
    unsigned v = uint8_t(s[i]) << 16;
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += "==";
  } else if (s.size() - i == 2) {
    // Two bytes give 16 bits, spread over three characters: "et" becomes "ZXQ=".
    unsigned v = (uint8_t(s[i]) << 16) | (uint8_t(s[i + 1]) << 8);
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += a[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Shared base of the protocol and log tests. The server is a static member, created once per
// suite, so that only the plugin process has to be started for each test.
class PluginProtocolTest : public ::testing::Test {
 protected:
  // release() gives up the smart pointer's ownership, so TearDownTestSuite must delete the server.
  static void SetUpTestSuite() { server_ = FakeServer::Start().release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { server_->reset(); }

  // Options with the provider's variables cleared, so the machine's own
  // environment cannot leak in.
  static PluginProcess::Options Clean() {
    PluginProcess::Options o;
    // The client certificate variable belongs in this list because its mere presence turns
    // api_user and api_password from required into optional in the announced schema.
    for (const char* v : {"KORVIA2_API_URL", "KORVIA2_API_USER", "KORVIA2_API_PASSWORD",
                          "KORVIA2_INSECURE_SKIP_TLS_VERIFY", "KORVIA2_CLIENT_CERTIFICATE"}) {
      o.env[v] = std::nullopt;
    }
    return o;
  }

  // Holds the credentials the fake server accepts and turns certificate verification off, so the
  // URL is the only thing that can make the configuration fail.
  std::string GoodBlock(const std::string& url) {
    return Block({{"api_url", Value::String(url)},
                  {"api_user", Value::String("root")},
                  {"api_password", Value::String("secret")},
                  {"insecure_skip_tls_verify", Value::Bool(true)}});
  }

  static FakeServer* server_;
};

FakeServer* PluginProtocolTest::server_ = nullptr;

TEST_F(PluginProtocolTest, HandshakeAnnouncesProtocolFiveOnLoopbackWithinThePortRange) {
  PluginProcess::Options o = Clean();
  // The host lists 6 first, yet 5 is expected below: the choice depends on what the plugin serves,
  // not on the order of the list.
  o.protocolVersions = "6,5";
  // A range other than the default of 10000 to 25000 shows that the plugin really reads the limits
  // it is given; both ends are allowed.
  o.minPort = "20000";
  o.maxPort = "20100";
  auto plugin = PluginProcess::Start(o);
  const auto& h = plugin->handshake();
  EXPECT_EQ(h.core, 1);
  EXPECT_EQ(h.protocol, 5);
  EXPECT_EQ(h.network, "tcp");
  EXPECT_EQ(h.transport, "grpc");
  EXPECT_THAT(h.address, ::testing::StartsWith("127.0.0.1:"));
  EXPECT_GE(plugin->port(), 20000);
  EXPECT_LE(plugin->port(), 20100);
  // The handshake carries the certificate in Base64 without padding, so an "=" here would break
  // the agreed form.
  EXPECT_EQ(h.certificateBase64.find('='), std::string::npos);
  EXPECT_GT(h.certificateBase64.size(), 50u);
  EXPECT_THAT(testsupport::CertificatePemFromHandshake(h.certificateBase64),
              HasSubstr("BEGIN CERTIFICATE"));
}

TEST_F(PluginProtocolTest, WithoutClientCertificateServesPlaintextAndLeavesTheFieldEmpty) {
  PluginProcess::Options o = Clean();
  // Without TLS the plugin gets no client certificate, and Provider() then connects in plaintext,
  // so the successful call below proves that the server side is plaintext too.
  o.tls = false;
  auto plugin = PluginProcess::Start(o);
  EXPECT_EQ(plugin->handshake().certificateBase64, "");
  grpc::ClientContext ctx;
  tfplugin5::GetProviderSchema::Response resp;
  EXPECT_TRUE(plugin->Provider()->GetSchema(&ctx, {}, &resp).ok());
}

TEST_F(PluginProtocolTest, SchemaAnnouncesTheSettings) {
  // The cleared environment matters here: a value in KORVIA2_API_URL, for example, would make
  // api_url optional and fail the comparison.
  auto plugin = PluginProcess::Start(Clean());
  grpc::ClientContext ctx;
  tfplugin5::GetProviderSchema::Response resp;
  ASSERT_TRUE(plugin->Provider()->GetSchema(&ctx, {}, &resp).ok());
  // There is no field for "computed", since the loop expects it to be false for every setting.
  struct Want {
    const char* type;
    const char* description;
    bool required, optional, sensitive;
  };
  // The texts are compared byte for byte, including the newline that ends them. Types are in JSON
  // form, which is why "string" carries its own quotes.
  std::map<std::string, Want> want = {
      {"api_url", {"\"string\"", "The address of the Korvia2 server.\n", true, false, false}},
      {"api_user",
       {"\"string\"", "The user to authenticate to the Korvia2 Server as.\n", true, false, false}},
      {"api_password",
       {"\"string\"", "The password for authenticating to the Korvia2 server.\n", true, false,
        true}},
      {"insecure_skip_tls_verify",
       {"\"bool\"", "Disable TLS verify when connecting to Korvia2 Server\n", false, true, false}},
      {"update_in_place",
       {"\"bool\"", "Update objects in place where the API allows it, instead of replacing them\n",
        false, true, false}},
      {"api_failover_urls",
       {"[\"list\",\"string\"]",
        "Addresses of further masters of the same Korvia2 cluster, tried in order when the one in "
        "use does not answer.\n",
        false, true, false}},
      {"check_references",
       {"\"bool\"",
        "Look up the objects a create or update names (check commands, groups, templates, hosts, "
        "...) at plan, and again before each create\n",
        false, true, false}},
      {"reuse_connections",
       {"\"bool\"",
        "Keep connections to the server open and share them between requests, instead of "
        "opening one per request.\n",
        false, true, false}},
      {"forget_deleted_objects",
       {"\"bool\"",
        "Remove an object that a refresh finds deleted on the server from the state, with a "
        "warning, instead of failing the refresh.\n",
        false, true, false}},
      {"ca_certificate",
       {"\"string\"",
        "PEM text of the certificate authority (or authorities) that the server's certificate "
        "must chain to, instead of the system's store: the cluster's CA, kept on every master at "
        "/var/lib/korvia2/certs/ca.crt.\n",
        false, true, false}},
      {"client_certificate",
       {"\"string\"",
        "PEM text of a client certificate signed by the cluster's CA, presented on every request; "
        "its CN names the API user that logs in when api_user is empty.\n",
        false, true, false}},
      {"client_key",
       {"\"string\"", "PEM text of the client certificate's private key, unencrypted.\n", false,
        true, true}},
      {"tls_server_name",
       {"\"string\"",
        "The name the server's certificate must carry when it is not the host in api_url; it is "
        "also the name sent in the TLS handshake.\n",
        false, true, false}},
      {"tls_server_names",
       {"[\"map\",\"string\"]",
        "The name each master's certificate must carry when it is not its URL's host, keyed by "
        "the URL as written in api_url or api_failover_urls.\n",
        false, true, false}},
  };
  // Equal counts together with the lookup of each name below show that no setting is missing and
  // none is extra.
  ASSERT_EQ(resp.provider().block().attributes_size(), static_cast<int>(want.size()));
  for (const auto& a : resp.provider().block().attributes()) {
    SCOPED_TRACE(a.name());
    // Must come before the lookup: operator[] would insert an entry with null texts for an unknown
    // name.
    ASSERT_TRUE(want.count(a.name()));
    const Want& w = want[a.name()];
    EXPECT_EQ(a.type(), w.type);
    EXPECT_EQ(a.description(), w.description);
    EXPECT_EQ(a.required(), w.required);
    EXPECT_EQ(a.optional(), w.optional);
    EXPECT_EQ(a.sensitive(), w.sensitive);
    EXPECT_FALSE(a.computed());
  }
  EXPECT_TRUE(resp.diagnostics().empty());
}

TEST_F(PluginProtocolTest, RequiredSettingWithEnvironmentValueIsAnnouncedOptional) {
  struct Case {
    std::map<std::string, std::string> env;
    std::set<std::string> optional;  // of api_url, api_user and api_password
  } cases[] = {
      // An empty variable gives no default.
      {{{"KORVIA2_API_URL", "https://example.invalid/v1"}, {"KORVIA2_API_USER", ""}}, {"api_url"}},
      {{{"KORVIA2_API_URL", ""}}, {}},
      {{{"KORVIA2_API_USER", "root"}, {"KORVIA2_API_PASSWORD", "secret"}},
       {"api_user", "api_password"}},
      // A client certificate gives both an empty default.
      {{{"KORVIA2_CLIENT_CERTIFICATE", "client.crt"}}, {"api_user", "api_password"}},
      {{{"KORVIA2_CLIENT_CERTIFICATE", ""}}, {}},
  };
  // Each case needs a process of its own, as the variables are handed over at start. In the first
  // case the URL variable has a value and the user variable is empty, so api_url becomes optional
  // while api_user stays required.
  for (const Case& c : cases) {
    PluginProcess::Options o = Clean();
    std::string trace;
    for (const auto& [name, value] : c.env) {
      o.env[name] = value;
      trace += name + "=" + value + " ";
    }
    SCOPED_TRACE(trace);
    auto plugin = PluginProcess::Start(o);
    grpc::ClientContext ctx;
    tfplugin5::GetProviderSchema::Response resp;
    ASSERT_TRUE(plugin->Provider()->GetSchema(&ctx, {}, &resp).ok());
    std::set<std::string> optional;
    for (const auto& a : resp.provider().block().attributes()) {
      if (a.name() != "api_url" && a.name() != "api_user" && a.name() != "api_password") continue;
      // Exactly one of the two flags must be set; neither both nor none is accepted.
      EXPECT_NE(a.required(), a.optional()) << a.name();
      if (a.optional()) optional.insert(a.name());
    }
    EXPECT_EQ(optional, c.optional);
  }
}

TEST_F(PluginProtocolTest, GoodConfigurationProbesTheServerOnce) {
  auto plugin = PluginProcess::Start(Clean());
  tfplugin5::Configure::Response resp;
  ASSERT_TRUE(Configure(*plugin, GoodBlock(server_->baseURL()), &resp).ok());
  EXPECT_EQ(Summaries(resp), "");
  auto log = server_->requests();
  // Fatal, so that log[0] is not read from an empty log; it also pins the probe to a single
  // request.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].path, "/v1");
  // As there is only one request, the credentials must be sent straight away, without waiting for
  // the server to ask for them.
  EXPECT_EQ(log[0].header("Authorization"), "Basic " + Base64("root:secret"));
  EXPECT_EQ(log[0].header("Accept"), "application/json");
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
}

TEST_F(PluginProtocolTest, RejectedURLsAreReportedWordForWordWithoutARequest) {
  // The first URL differs from the good one only in its scheme. The second only adds a slash,
  // which makes the path "/v1/" and is enough to be refused.
  struct Case {
    std::string url;
    std::string summary;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(server_->port()) + "/v1", kHttpsError},
      {server_->baseURL() + "/",
       "Error : Invalid API version /v1/ specified. Only v1 is currently supported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The server outlives the cases, so its log is emptied before each one to keep the final check
    // about this URL alone.
    server_->clearRequests();
    auto plugin = PluginProcess::Start(Clean());
    tfplugin5::Configure::Response resp;
    grpc::Status st = Configure(*plugin, GoodBlock(c.url), &resp);
    // A refused URL is still a successful call; the refusal arrives as an error diagnostic.
    ASSERT_TRUE(st.ok()) << st.error_message();
    ASSERT_EQ(resp.diagnostics_size(), 1);
    EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
    EXPECT_EQ(resp.diagnostics(0).summary(), c.summary);
    // An empty log shows that the URL was turned down before any contact with the server.
    EXPECT_TRUE(server_->requests().empty());
  }
}

TEST_F(PluginProtocolTest, SettingsLeftOutComeFromTheEnvironment) {
  PluginProcess::Options o = Clean();
  o.env["KORVIA2_API_URL"] = server_->baseURL();
  o.env["KORVIA2_API_USER"] = "envuser";
  o.env["KORVIA2_API_PASSWORD"] = "envpass";
  // Needed for the request to reach the server at all: with verification on, the probe would end
  // at the certificate and there would be no credentials to refuse.
  o.env["KORVIA2_INSECURE_SKIP_TLS_VERIFY"] = "true";
  auto plugin = PluginProcess::Start(o);
  tfplugin5::Configure::Response resp;
  ASSERT_TRUE(Configure(*plugin, Block({}), &resp).ok());
  // The fake server knows other credentials: the warning names the variables
  // that supplied them.
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin5::Diagnostic::WARNING);
  EXPECT_THAT(resp.diagnostics(0).detail(),
              HasSubstr("check KORVIA2_API_USER and KORVIA2_API_PASSWORD"));
  auto log = server_->requests();
  ASSERT_EQ(log.size(), 1u);
  // Shows that the values from the environment were really sent, not merely named in the warning.
  EXPECT_EQ(log[0].header("Authorization"), "Basic " + Base64("envuser:envpass"));
}

TEST_F(PluginProtocolTest, TlsSwitchFromTheEnvironmentMustBeExactlyTrue) {
  // Only the first spelling turns verification off; with "True" it stays on and the fake server's
  // certificate is refused.
  for (const char* value : {"true", "True"}) {
    SCOPED_TRACE(value);
    PluginProcess::Options o = Clean();
    o.env["KORVIA2_INSECURE_SKIP_TLS_VERIFY"] = value;
    auto plugin = PluginProcess::Start(o);
    tfplugin5::Configure::Response resp;
    // The block leaves insecure_skip_tls_verify null, so the variable alone decides.
    ASSERT_TRUE(Configure(*plugin,
                          Block({{"api_url", Value::String(server_->baseURL())},
                                 {"api_user", Value::String("root")},
                                 {"api_password", Value::String("secret")}}),
                          &resp)
                    .ok());
    // Converted to std::string because comparing two const char pointers would compare addresses,
    // not text.
    if (std::string(value) == "true") {
      EXPECT_EQ(Summaries(resp), "");
    } else {
      ASSERT_EQ(resp.diagnostics_size(), 1);
      EXPECT_THAT(resp.diagnostics(0).summary(), HasSubstr("certificate"));
    }
  }
}

TEST_F(PluginProtocolTest, WrongPasswordStillConfigures) {
  auto plugin = PluginProcess::Start(Clean());
  tfplugin5::Configure::Response resp;
  ASSERT_TRUE(Configure(*plugin,
                        Block({{"api_url", Value::String(server_->baseURL())},
                               {"api_user", Value::String("root")},
                               {"api_password", Value::String("wrong")},
                               {"insecure_skip_tls_verify", Value::Bool(true)}}),
                        &resp)
                  .ok());
  // Configured all the same, with a warning that the credentials were refused.
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).severity(), tfplugin5::Diagnostic::WARNING);
  EXPECT_EQ(resp.diagnostics(0).summary(), "The Korvia2 server refused the credentials");
  // The hint names the settings here because the credentials came from the block; when they come
  // from the environment it names the variables instead.
  EXPECT_THAT(resp.diagnostics(0).detail(), HasSubstr("check api_user and api_password"));
  // Refused credentials are not tried a second time.
  EXPECT_EQ(server_->requests().size(), 1u);
}

TEST_F(PluginProtocolTest, ClientWithoutTheAnnouncedCertificateIsRefused) {
  auto plugin = PluginProcess::Start(Clean());
  // Two clients that must be turned away: one that presents no certificate, and one with a freshly
  // made identity that the plugin was not told about at its start.
  for (const auto& identity : {std::optional<testsupport::ClientIdentity>(),
                               std::optional(testsupport::GenerateClientIdentity())}) {
    auto stub = tfplugin5::Provider::NewStub(plugin->ChannelWithIdentity(identity));
    grpc::ClientContext ctx;
    // Keeps a refused connection from holding up the test for more than five seconds.
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
    tfplugin5::GetProviderSchema::Response resp;
    EXPECT_FALSE(stub->GetSchema(&ctx, {}, &resp).ok());
  }
  // The expected client must still get through after the refusals, which also rules out that the
  // calls above failed merely because the plugin was down.
  grpc::ClientContext ctx;
  tfplugin5::GetProviderSchema::Response resp;
  EXPECT_TRUE(plugin->Provider()->GetSchema(&ctx, {}, &resp).ok());
}

TEST_F(PluginProtocolTest, ResourceCallsWithAnUnknownTypeGetAClearError) {
  auto plugin = PluginProcess::Start(Clean());
  grpc::ClientContext ctx;
  tfplugin5::ValidateResourceTypeConfig::Request req;
  req.set_type_name("korvia2_nothing");
  tfplugin5::ValidateResourceTypeConfig::Response resp;
  // An unknown type is not a gRPC error: the call succeeds and carries one diagnostic that names
  // the type.
  ASSERT_TRUE(plugin->Provider()->ValidateResourceTypeConfig(&ctx, req, &resp).ok());
  ASSERT_EQ(resp.diagnostics_size(), 1);
  EXPECT_EQ(resp.diagnostics(0).summary(), "Unknown resource type \"korvia2_nothing\"");
}

// The API user's write-only password as the hosts see it: announced so, and
// refused, pointing to the stored one, for a client that does not take it.
TEST_F(PluginProtocolTest, AWriteOnlyPasswordIsAnnouncedAndRefusedWithoutTheCapability) {
  auto plugin = PluginProcess::Start(Clean());
  {
    grpc::ClientContext ctx;
    tfplugin5::GetProviderSchema::Response resp;
    ASSERT_TRUE(plugin->Provider()->GetSchema(&ctx, {}, &resp).ok());
    // Collects every write-only attribute of all resource types as "type.attribute", so a second
    // one announced anywhere fails the comparison too.
    std::set<std::string> writeOnly;
    for (const auto& [type, schema] : resp.resource_schemas()) {
      for (const auto& a : schema.block().attributes()) {
        if (a.write_only()) writeOnly.insert(type + "." + a.name());
      }
    }
    EXPECT_EQ(writeOnly, std::set<std::string>{"korvia2_apiuser.password_wo"});
  }
  // The type comes from the announced schema, which is what the plugin decodes the configuration
  // with, so both sides agree on the attributes, password_wo included.
  tfplugin::Type type =
      tfplugin::AnnouncedResourceSchema(korvia2::Provider().resources.at("korvia2_apiuser"))
          .ObjectType();
  Value config = tfplugin::NullObject(type);
  config.setAttr("name", Value::String("deploy"));
  config.setAttr("password_wo", Value::String("s3cret"));
  // The same configuration is sent both times; only the client's capability changes, so the error
  // can only stem from that.
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "allowed" : "not allowed");
    grpc::ClientContext ctx;
    tfplugin5::ValidateResourceTypeConfig::Request req;
    req.set_type_name("korvia2_apiuser");
    req.mutable_config()->set_msgpack(tfplugin::EncodeMsgpack(config, type));
    req.mutable_client_capabilities()->set_write_only_attributes_allowed(allowed);
    tfplugin5::ValidateResourceTypeConfig::Response resp;
    ASSERT_TRUE(plugin->Provider()->ValidateResourceTypeConfig(&ctx, req, &resp).ok());
    if (allowed) {
      EXPECT_EQ(resp.diagnostics_size(), 0);
      continue;
    }
    ASSERT_EQ(resp.diagnostics_size(), 1);
    const auto& d = resp.diagnostics(0);
    EXPECT_EQ(d.summary(), "Write-only attribute \"password_wo\" not supported");
    EXPECT_THAT(d.detail(), HasSubstr("Set \"password\" instead"));
    // The message must not repeat the password the user wrote.
    EXPECT_THAT(d.detail(), ::testing::Not(HasSubstr("s3cret")));
    // A path of one step points the host at the top-level attribute itself, so it can mark the
    // right place in the configuration.
    ASSERT_EQ(d.attribute().steps_size(), 1);
    EXPECT_EQ(d.attribute().steps(0).attribute_name(), "password_wo");
  }
}

// Every attribute of every resource type and data source announces a text:
// the fixed ones as plain text, word for word, the others as Markdown.
TEST_F(PluginProtocolTest, EveryAttributeAnnouncesADescription) {
  auto plugin = PluginProcess::Start(Clean());
  grpc::ClientContext ctx;
  tfplugin5::GetProviderSchema::Response resp;
  ASSERT_TRUE(plugin->Provider()->GetSchema(&ctx, {}, &resp).ok());
  std::map<std::string, std::string> plain;
  size_t markdown = 0;
  // The loop goes over pointers to the two maps, so their addresses tell below which one is being
  // read.
  for (const auto* schemas : {&resp.resource_schemas(), &resp.data_source_schemas()}) {
    for (const auto& [type, schema] : *schemas) {
      for (const auto& a : schema.block().attributes()) {
        EXPECT_NE(a.description(), "") << type << "." << a.name();
        if (a.description_kind() == tfplugin5::MARKDOWN) {
          ++markdown;
        } else if (schemas == &resp.resource_schemas()) {
          // Only resource texts are kept: a data source can share its type name with a resource,
          // as korvia2_host does, and would otherwise overwrite the entry.
          plain[type + "." + a.name()] = a.description();
        }
      }
    }
  }
  EXPECT_GT(markdown, 0u);
  // Only these texts are pinned; further plain ones may exist without failing the test.
  const std::map<std::string, std::string> fixed = {
      {"korvia2_host.hostname", "Hostname"},
      {"korvia2_hostgroup.name", "name"},
      {"korvia2_hostgroup.display_name", "Display name of Host Group"},
      {"korvia2_service.name", "ServiceName"},
      {"korvia2_service.hostname", "Hostname"},
      {"korvia2_service.check_command", "CheckCommand"},
      {"korvia2_service.templates", "Templates"},
      {"korvia2_checkcommand.name", "Name"},
      {"korvia2_user.name", "Username"},
  };
  for (const auto& [attribute, text] : fixed) {
    // Checked first so that a missing entry is reported by name instead of making at() throw.
    ASSERT_TRUE(plain.count(attribute)) << attribute;
    EXPECT_EQ(plain.at(attribute), text) << attribute;
  }
}

TEST_F(PluginProtocolTest, ShutdownEndsTheProcessWithStatusZero) {
  auto plugin = PluginProcess::Start(Clean());
  grpc::ClientContext ctx;
  // The local variable `plugin` does not hide the namespace here, because a name before "::" is
  // looked up only among namespaces and types. The one message serves as both request and reply,
  // as it has no content.
  plugin::Empty empty;
  auto start = std::chrono::steady_clock::now();
  // The status of the call is not looked at; the exit status and the elapsed time decide the test.
  plugin->Controller()->Shutdown(&ctx, empty, &empty);
  EXPECT_EQ(plugin->WaitForExit(2000), 0);
  // The time is measured from before the call, so a slow Shutdown counts as well, which the limit
  // of WaitForExit alone would not cover.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(PluginByHand, WithoutTheCookiePrintsANoticeAndExitsOne) {
  // The environment is exactly this one variable, so the handshake cookie is certain to be absent.
  auto r = testsupport::RunBinary({"PATH=/usr/bin:/bin"}, 5000);
  EXPECT_EQ(r.status, 1);
  // Standard output is where a host expects the handshake line, so the notice must go to standard
  // error only.
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("not meant to be"));
}

}  // namespace

namespace {

// Reads the whole file at once; one that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Adds a full plugin run with captured standard error to the inherited fixture, and so uses the
// same fake server and cleared environment.
class PluginLogTest : public PluginProtocolTest {
 protected:
  // Runs a configure (with a wrong password: the probe gets a 401) and a
  // shutdown with the given log variables; returns
  // what the plugin wrote to standard error.
  std::string RunWithLog(std::map<std::string, std::optional<std::string>> logEnv) {
    PluginProcess::Options o = Clean();
    // Applied on top of the cleared options; a std::nullopt removes a log variable that the
    // machine itself may have set.
    for (auto& [k, v] : logEnv) o.env[k] = v;
    // A file of its own per run: a plugin slow to exit must not write into
    // the next run's file.
    o.stderrPath = ::testing::TempDir() + "plugin-stderr-" + std::to_string(getpid()) + "-" +
                   std::to_string(++runs_) + ".log";
    auto plugin = PluginProcess::Start(o);
    tfplugin5::Configure::Response resp;
    // EXPECT rather than ASSERT, because the fatal form returns without a value and cannot be used
    // in a function that returns a string.
    EXPECT_TRUE(Configure(*plugin,
                          Block({{"api_url", Value::String(server_->baseURL())},
                                 {"api_user", Value::String("root")},
                                 {"api_password", Value::String("s3cret-Pa55")},
                                 {"insecure_skip_tls_verify", Value::Bool(true)}}),
                          &resp)
                    .ok());
    grpc::ClientContext ctx;
    plugin::Empty empty;
    plugin->Controller()->Shutdown(&ctx, empty, &empty);
    // The file is read only after the process has ended; otherwise the last lines could still be
    // missing.
    EXPECT_EQ(plugin->WaitForExit(10000), 0);
    return ReadFile(o.stderrPath);
  }

 private:
  // Raised before use, so the runs of one test write to files ending in -1, -2 and so on.
  int runs_ = 0;
};

TEST_F(PluginLogTest, WritesNothingUnlessTheLogIsAskedFor) {
  // Even the refused credentials of this run must leave standard error empty; the second run shows
  // that "OFF" counts the same as no variable.
  EXPECT_EQ(RunWithLog({{"TF_LOG", std::nullopt}, {"TF_LOG_PROVIDER", std::nullopt}}), "");
  EXPECT_EQ(RunWithLog({{"TF_LOG", "OFF"}, {"TF_LOG_PROVIDER", std::nullopt}}), "");
}

TEST_F(PluginLogTest, DebugLinesAreJSONTheHostsUnderstandAndHoldNoSecret) {
  std::string log = RunWithLog({{"TF_LOG", std::nullopt}, {"TF_LOG_PROVIDER", "DEBUG"}});
  // The password is one that RunWithLog really sends, so this would catch it in a logged request
  // or configuration. The next two checks cover the header that carries it in encoded form and the
  // plugin's own key.
  EXPECT_THAT(log, ::testing::Not(HasSubstr("s3cret-Pa55")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("Authorization")));
  EXPECT_THAT(log, ::testing::Not(HasSubstr("PRIVATE KEY")));
  std::istringstream lines(log);
  std::string line;
  std::set<std::string> messages;
  while (std::getline(lines, line)) {
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the next line reports together with the offending text.
    auto j = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << line;
    for (const char* key : {"@level", "@message", "@timestamp"}) {
      // contains() comes first because operator[] on a missing key would add a null entry to the
      // object.
      ASSERT_TRUE(j.contains(key) && j[key].is_string()) << line;
    }
    EXPECT_THAT(j["@timestamp"].get<std::string>(),
                ::testing::MatchesRegex(
                    "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{6}Z"));
    // The fields ride in the message, in a fixed order; the durations vary.
    std::string m = j["@message"];
    // Cuts a message ending in " duration_ms=12" down to the part before it. Without that field
    // find() returns npos and substr() keeps the whole message.
    messages.insert(m.substr(0, m.find(" duration_ms=")));
  }
  // Other messages may appear as well; these three must. The status 401 follows from the wrong
  // password, and attempt=1 marks the first try.
  EXPECT_THAT(messages, ::testing::IsSupersetOf(
                            {"request received: rpc=Configure type_name=\"\"",
                             "request done: rpc=Configure type_name=\"\"",
                             "HTTP request: method=GET path=\"(base URL)\" status=401 attempt=1"}));
}

}  // namespace
