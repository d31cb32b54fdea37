// Import and data sources over the plugin's real channel: announced in the
// schema and metadata, and answered with the state Terraform stores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "korvia2/provider/provider.h"
#include "protocol/plugin_process.h"
#include "support/fake_server.h"
#include "tfplugin/dynamic_value.h"

namespace {

using testsupport::FakeServer;
using testsupport::PluginProcess;
using tfplugin::Value;

// Runs the real plugin against a fake server and checks what it announces, imports and reads. The
// fake server is shared by the suite and reset before each test, while each test gets its own
// plugin process, configured in SetUp before the test body calls the stub. The provider definition
// is also built inside the test process, and its announced schemas give the types that encode
// requests, decode replies and set the expected counts.
class PluginImportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = FakeServer::Start().release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    server_->reset();
    // The planted host has no groups, which the import test relies on when it expects a null
    // there.
    server_->plantObject("hosts", "web01",
                         R"({"address":"192.0.2.10","check_command":"hostalive",)"
                         R"("templates":["generic-host"]})");
    PluginProcess::Options o;
    for (const char* v : {"KORVIA2_API_URL", "KORVIA2_API_USER", "KORVIA2_API_PASSWORD",
                          "KORVIA2_INSECURE_SKIP_TLS_VERIFY"}) {
      // A std::nullopt removes the variable from the plugin's environment, so the block below is
      // the source of the settings.
      o.env[v] = std::nullopt;
    }
    plugin_ = PluginProcess::Start(o);
    stub_ = plugin_->Provider();
    tfplugin::Type providerType = definition_.schema.ObjectType();
    // Every attribute starts as null, so the settings not named below are sent as null and still
    // fit the type used for encoding.
    Value block = tfplugin::NullObject(providerType);
    block.setAttr("api_url", Value::String(server_->baseURL()));
    block.setAttr("api_user", Value::String("root"));
    block.setAttr("api_password", Value::String("secret"));
    // The fake server's certificate does not pass verification; without this switch the configure
    // step would report a diagnostic and the last assertion would fail.
    block.setAttr("insecure_skip_tls_verify", Value::Bool(true));
    tfplugin5::Configure::Request req;
    req.mutable_config()->set_msgpack(tfplugin::EncodeMsgpack(block, providerType));
    tfplugin5::Configure::Response resp;
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    ASSERT_TRUE(stub_->Configure(&ctx, req, &resp).ok());
    // The provider reports its own errors as diagnostics in a successful call, so the gRPC status
    // alone does not prove that it was configured. A failure here is fatal, and the test body is
    // then not run.
    ASSERT_EQ(resp.diagnostics_size(), 0);
  }

  tfplugin::Type HostType() const {
    return tfplugin::AnnouncedResourceSchema(definition_.resources.at("korvia2_host")).ObjectType();
  }
  tfplugin::Type HostDataType() const {
    return tfplugin::AnnouncedDataSourceSchema(definition_.dataSources.at("korvia2_host"))
        .ObjectType();
  }

  static FakeServer* server_;
  tfplugin::ProviderDefinition definition_ = korvia2::Provider();
  // Members are destroyed in reverse order, so the stub goes before the process it talks to.
  std::unique_ptr<PluginProcess> plugin_;
  std::unique_ptr<tfplugin5::Provider::Stub> stub_;
};

FakeServer* PluginImportTest::server_ = nullptr;

TEST_F(PluginImportTest, SchemaAndMetadataAnnounceTheDataSources) {
  grpc::ClientContext schemaCtx;
  tfplugin5::GetProviderSchema::Response schema;
  ASSERT_TRUE(stub_->GetSchema(&schemaCtx, {}, &schema).ok());
  grpc::ClientContext metaCtx;
  tfplugin5::GetProviderMetadata::Response metadata;
  ASSERT_TRUE(stub_->GetMetadata(&metaCtx, {}, &metadata).ok());
  EXPECT_EQ(schema.data_source_schemas_size(), static_cast<int>(definition_.dataSources.size()));
  EXPECT_EQ(metadata.data_sources_size(), static_cast<int>(definition_.dataSources.size()));
  const auto& host = schema.data_source_schemas().at("korvia2_host").block();
  for (const auto& a : host.attributes()) {
    // Both flags are compared for every attribute: "hostname" must be required and not computed,
    // while "address", for one, must be computed and not required.
    EXPECT_EQ(a.required(), a.name() == "hostname") << a.name();
    EXPECT_EQ(a.computed(), a.name() != "hostname") << a.name();
  }
}

TEST_F(PluginImportTest, ImportGivesTheWholeStateOrAnErrorAndNothing) {
  grpc::ClientContext ctx;
  tfplugin5::ImportResourceState::Request req;
  req.set_type_name("korvia2_host");
  req.set_id("web01");
  tfplugin5::ImportResourceState::Response resp;
  ASSERT_TRUE(stub_->ImportResourceState(&ctx, req, &resp).ok());
  // The streamed text is evaluated only when the assertion fails, so diagnostics(0) is read only
  // when there is one.
  ASSERT_EQ(resp.diagnostics_size(), 0) << resp.diagnostics(0).summary();
  ASSERT_EQ(resp.imported_resources_size(), 1);
  EXPECT_EQ(resp.imported_resources(0).type_name(), "korvia2_host");
  auto state =
      tfplugin::DecodeDynamicValue(resp.imported_resources(0).state().msgpack(), "", HostType());
  ASSERT_TRUE(static_cast<bool>(state)) << state.error().message();
  EXPECT_EQ(state->attr("id"), Value::String("web01"));
  EXPECT_EQ(state->attr("address"), Value::String("192.0.2.10"));
  EXPECT_EQ(state->attr("templates"), Value::StringList({"generic-host"}));
  // An attribute the server's object lacks is imported as null, not as an empty list.
  EXPECT_TRUE(state->attr("groups").isNull());

  // A ClientContext serves a single call, so the second import needs its own; the request is
  // reused with only the id changed.
  grpc::ClientContext missingCtx;
  req.set_id("web99");
  tfplugin5::ImportResourceState::Response missing;
  ASSERT_TRUE(stub_->ImportResourceState(&missingCtx, req, &missing).ok());
  EXPECT_EQ(missing.imported_resources_size(), 0);
  ASSERT_EQ(missing.diagnostics_size(), 1);
  EXPECT_EQ(missing.diagnostics(0).severity(), tfplugin5::Diagnostic::ERROR);
  EXPECT_EQ(missing.diagnostics(0).summary(),
            R"(Cannot import korvia2_host "web99": the server has no host named exactly "web99")");
}

TEST_F(PluginImportTest, ReadDataSourceFillsTheComputedAttributes) {
  // Only the hostname is set; the computed attributes go out as null and must come back filled.
  Value config = tfplugin::NullObject(HostDataType());
  config.setAttr("hostname", Value::String("web01"));
  grpc::ClientContext ctx;
  tfplugin5::ReadDataSource::Request req;
  req.set_type_name("korvia2_host");
  req.mutable_config()->set_msgpack(tfplugin::EncodeMsgpack(config, HostDataType()));
  tfplugin5::ReadDataSource::Response resp;
  ASSERT_TRUE(stub_->ReadDataSource(&ctx, req, &resp).ok());
  ASSERT_EQ(resp.diagnostics_size(), 0) << resp.diagnostics(0).summary();
  auto state = tfplugin::DecodeDynamicValue(resp.state().msgpack(), "", HostDataType());
  ASSERT_TRUE(static_cast<bool>(state)) << state.error().message();
  EXPECT_EQ(state->attr("id"), Value::String("web01"));
  EXPECT_EQ(state->attr("check_command"), Value::String("hostalive"));
  // The log also holds what the configure step in SetUp sent, so this covers the probe as well as
  // the read.
  for (const auto& r : server_->requests()) EXPECT_EQ(r.method, "GET") << r.path;
}

}  // namespace
