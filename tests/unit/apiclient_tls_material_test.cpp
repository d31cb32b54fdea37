// Certificates and keys read from PEM text: what is refused, in which words,
// and that no error repeats the text of a key.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "apiclient/tls_material.h"
#include "support/test_pki.h"

namespace apiclient {
namespace {

using ::testing::HasSubstr;
using testsupport::CertificateOptions;
using testsupport::MakeCertificate;
using testsupport::TestCertificate;

void ExpectNoneOf(const std::string& text, const std::string& secretPem) {
  EXPECT_FALSE(testsupport::HoldsPartOf(text, secretPem)) << text;
}

class TLSMaterial : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ca_ = new TestCertificate(MakeCertificate({.commonName = "Test Cluster CA", .isCA = true}));
    server_ = new TestCertificate(
        MakeCertificate({.commonName = "master1.example.com",
                         .dnsNames = {"master1.example.com", "korvia2.example.com"}},
                        ca_));
    client_ = new TestCertificate(MakeCertificate({.commonName = "zz-client"}, ca_));
    rsaClient_ = new TestCertificate(MakeCertificate({.commonName = "zz-rsa", .rsa = true}, ca_));
  }
  static void TearDownTestSuite() {
    for (TestCertificate* c : {ca_, server_, client_, rsaClient_}) delete c;
  }
  static TestCertificate* ca_;
  static TestCertificate* server_;
  static TestCertificate* client_;
  static TestCertificate* rsaClient_;
};

TestCertificate* TLSMaterial::ca_ = nullptr;
TestCertificate* TLSMaterial::server_ = nullptr;
TestCertificate* TLSMaterial::client_ = nullptr;
TestCertificate* TLSMaterial::rsaClient_ = nullptr;

TEST_F(TLSMaterial, CertificatesAreReadWithTheirNamesOrRefusedInWords) {
  auto chain = ReadCertificates("leading text\n" + server_->certificatePem + ca_->certificatePem);
  ASSERT_TRUE(chain.ok()) << chain.error().message();
  ASSERT_EQ(chain->size(), 2u);
  const CertificateInfo& leaf = (*chain)[0];
  EXPECT_EQ(leaf.commonName, "master1.example.com");
  EXPECT_EQ(leaf.issuerCommonName, "Test Cluster CA");
  EXPECT_THAT(leaf.names, ::testing::ElementsAre("master1.example.com", "korvia2.example.com"));
  EXPECT_FALSE(leaf.isCA);
  EXPECT_FALSE(leaf.selfSigned);
  EXPECT_EQ(leaf.fingerprint.size(), 95u);  // 32 hex pairs and 31 colons
  EXPECT_TRUE((*chain)[1].isCA);
  EXPECT_TRUE((*chain)[1].selfSigned);
  EXPECT_LT(leaf.notBefore, leaf.notAfter);

  std::string cut = ca_->certificatePem.substr(0, ca_->certificatePem.size() / 2);
  std::string bad = ca_->certificatePem;
  bad.replace(bad.find('\n') + 5, 4, "!!!!");
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "it is not PEM text: it holds no \"-----BEGIN CERTIFICATE-----\" line"},
      {"/etc/korvia2/ca.crt", "it is not PEM text"},
      {cut, "PEM block 1 does not decode"},
      {ca_->certificatePem + bad, "PEM block 2 does not decode"},
      {ca_->certificatePem + client_->keyPem, "PEM block 2 is a private key, not a certificate"},
      {"-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n",
       "PEM block 1 is a \"X509 CRL\", not a certificate"},
      {"-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
       "PEM block 1 does not hold a valid certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = ReadCertificates(c.text);
    ASSERT_FALSE(read.ok());
    EXPECT_THAT(read.error().message(), ::testing::StartsWith(c.error));
    ExpectNoneOf(read.error().message(), client_->keyPem);
  }
}

TEST_F(TLSMaterial, APrivateKeyMustBePlainDecodeAndBelongToItsCertificate) {
  TestCertificate other = MakeCertificate({.commonName = "zz-other"}, ca_);
  struct Case {
    const char* name;
    std::string key;
    std::string certificate;
    std::string error;  // "" = accepted
  } cases[] = {
      {"an EC key of its certificate", client_->keyPem, client_->certificatePem, ""},
      {"an RSA key of its certificate", rsaClient_->keyPem, rsaClient_->certificatePem, ""},
      {"a key with a certificate beside it", client_->certificatePem + client_->keyPem,
       client_->certificatePem, ""},
      {"the key of another certificate", other.keyPem, client_->certificatePem,
       "the private key does not belong to the certificate"},
      {"an encrypted PKCS#8 key", testsupport::EncryptedKey(client_->keyPem, false),
       client_->certificatePem,
       "the private key is encrypted: it needs a passphrase, and the provider takes none"},
      {"an encrypted traditional key", testsupport::EncryptedKey(client_->keyPem, true),
       client_->certificatePem,
       "the private key is encrypted: it needs a passphrase, and the provider takes none"},
      {"text that is no PEM", "client.key", client_->certificatePem,
       "it is not PEM text: it holds no \"-----BEGIN PRIVATE KEY-----\" line"},
      {"a certificate instead of the key", client_->certificatePem, client_->certificatePem,
       "it holds a certificate, not a private key"},
      {"two keys", client_->keyPem + other.keyPem, client_->certificatePem,
       "it holds 2 private keys, not one"},
      {"a key cut short", client_->keyPem.substr(0, client_->keyPem.size() - 40),
       client_->certificatePem, "PEM block 1 does not decode"},
  };
  ASSERT_TRUE(testsupport::HoldsPartOf("..." + client_->keyPem.substr(28, 30), client_->keyPem));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    common::MaybeError err = CheckPrivateKey(c.key, c.certificate);
    if (c.error.empty()) {
      EXPECT_FALSE(err.has_value()) << err->message();
      continue;
    }
    ASSERT_TRUE(err.has_value());
    EXPECT_EQ(err->message(), c.error);
    ExpectNoneOf(err->message() + err->detail(), c.key);
  }
}

TEST_F(TLSMaterial, ValidityIsJudgedAtTheTimeGiven) {
  auto read = ReadCertificates(client_->certificatePem);
  ASSERT_TRUE(read.ok());
  const CertificateInfo& c = read->front();
  EXPECT_EQ(ValidityProblem(c, c.notBefore + 10), "");
  EXPECT_EQ(ValidityProblem(c, c.notAfter + 1), "expired on " + UTCTime(c.notAfter));
  EXPECT_EQ(ValidityProblem(c, c.notBefore - 1), "not valid before " + UTCTime(c.notBefore));
  EXPECT_EQ(UTCTime(1714564800), "2024-05-01 12:00:00 UTC");
}

}  // namespace
}  // namespace apiclient
