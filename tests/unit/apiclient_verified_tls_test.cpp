// Requests verified against a cluster's own CA and logged in by a client
// certificate, against the fake server with a certificate that CA signed:
// resumed sessions, kept connections and requests at once all keep the
// certificate, and a failed verification is diagnosed.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/connection_pool.h"
#include "support/fake_server.h"
#include "support/test_pki.h"
#include "unit/fake_server_fixture.h"

namespace apiclient {
namespace {

using testsupport::FakeServer;
using testsupport::LoggedRequest;
using testsupport::MakeCertificate;
using testsupport::TestCertificate;

constexpr char kNode[] = "master1.korvia2.test";

class VerifiedTLSTest : public fixture::WithFakeServer<> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new testsupport::TempFolder();
    ca_ = new TestCertificate(MakeCertificate({.commonName = "Cluster CA", .isCA = true}));
    client_ = new TestCertificate(MakeCertificate({.commonName = "zz-client"}, ca_));
    FakeServer::Options o;
    o.caCertPath = folder_->Write("ca.crt", ca_->certificatePem);
    o.caKeyPath = folder_->Write("ca.key", ca_->keyPem);
    o.tlsNames = {kNode};
    fake_ = FakeServer::Start(o);
  }
  static void TearDownTestSuite() {
    WithFakeServer::TearDownTestSuite();
    delete client_;
    delete ca_;
    delete folder_;
  }
  void SetUp() override {
    WithFakeServer::SetUp();
    fake_->plantObject("apiusers", "terraform", R"({"client_cn":"zz-client"})");
    fake_->plantObject("hosts", "web01", R"({"address":"192.0.2.1"})");
  }

  // A connection that trusts the cluster's CA and logs in by the certificate alone.
  static std::shared_ptr<Server> Client(std::string serverName = kNode) {
    auto server = New("", "", fake_->baseURL(), false);
    TLSSettings tls;
    tls.caCertificates = ca_->certificatePem;
    tls.clientCertificate = client_->certificatePem;
    tls.clientKey = client_->keyPem;
    tls.basicAuth = false;
    tls.serverNames = {std::move(serverName)};
    server->UseTLS(std::move(tls));
    return server;
  }

  static std::string GetWeb01(Server& server) {
    auto hosts = server.GetObject("hosts", "host name", "web01");
    if (!hosts) return hosts.error().message();
    if (hosts->empty()) return "no record: " + hosts->Status;
    return "";
  }

  static testsupport::TempFolder* folder_;
  static TestCertificate* ca_;
  static TestCertificate* client_;
};

testsupport::TempFolder* VerifiedTLSTest::folder_ = nullptr;
TestCertificate* VerifiedTLSTest::ca_ = nullptr;
TestCertificate* VerifiedTLSTest::client_ = nullptr;

// New connections resume the session, kept ones stay open, and requests on
// many threads at once share both; each presents the certificate.
TEST_F(VerifiedTLSTest, EveryRequestPresentsTheCertificateOnResumedAndKeptConnections) {
  for (bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "kept connections" : "a connection per request");
    fake_->clearRequests();
    auto server = Client();
    if (kept) server->ReuseConnections(ConnectionPool::kDefaultSize);
    ASSERT_FALSE(server->Connect().has_value());
    std::vector<std::string> failures(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < failures.size(); ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 4 && failures[t].empty(); ++i) failures[t] = GetWeb01(*server);
      });
    }
    for (auto& thread : threads) thread.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    std::vector<LoggedRequest> log = fake_->requests();
    ASSERT_EQ(log.size(), 25u);
    std::set<int> ports;
    size_t resumed = 0;
    for (const LoggedRequest& r : log) {
      EXPECT_EQ(r.clientCN, "zz-client");
      EXPECT_EQ(r.headerCount("Authorization"), 0);
      EXPECT_EQ(r.header("Host"), std::string(kNode) + ":" + std::to_string(fake_->port()));
      ports.insert(r.clientPort);
      resumed += r.tlsResumed;
    }
    if (kept) {
      EXPECT_LE(ports.size(), failures.size() + 1);
    } else {
      EXPECT_EQ(ports.size(), log.size());
      EXPECT_GE(resumed, log.size() / 2);
    }
  }
}

TEST_F(VerifiedTLSTest, AFailedVerificationIsDiagnosedWithTheCertificatesNames) {
  VerifyFailure seen;
  auto server = New("root", "secret", fake_->baseURL(), false);
  TLSSettings tls;
  tls.caCertificates = ca_->certificatePem;
  tls.explain = [&](const VerifyFailure& f) {
    seen = f;
    return std::string("told");
  };
  server->UseTLS(tls);
  common::MaybeError err = server->Connect();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(err->detail(), "told");
  EXPECT_EQ(seen.reason, VerifyFailure::Reason::NameMismatch);
  EXPECT_EQ(seen.expectedName, "127.0.0.1");
  EXPECT_TRUE(seen.ownAuthorities);
  ASSERT_TRUE(seen.certificate.has_value());
  EXPECT_EQ(seen.certificate->names, std::vector<std::string>{kNode});
  EXPECT_EQ(seen.certificate->issuerCommonName, "Cluster CA");

  // Another authority: the certificate chains to none that is trusted.
  TestCertificate other = MakeCertificate({.commonName = "Other CA", .isCA = true});
  tls.caCertificates = other.certificatePem;
  tls.serverNames = {kNode};
  server = New("root", "secret", fake_->baseURL(), false);
  server->UseTLS(tls);
  err = server->Connect();
  ASSERT_TRUE(err.has_value());
  EXPECT_EQ(seen.reason, VerifyFailure::Reason::UnknownAuthority);
  EXPECT_EQ(seen.expectedName, kNode);
  ASSERT_TRUE(seen.certificate.has_value());
  EXPECT_EQ(seen.certificate->commonName, kNode);
  EXPECT_TRUE(fake_->requests().empty());
}

}  // namespace
}  // namespace apiclient
