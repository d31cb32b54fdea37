// The settings of verified TLS and of login by client certificate: what the
// provider block may hold, the words of each refusal and warning, and the
// words for a server certificate that fails verification.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "korvia2/provider/provider.h"
#include "korvia2/provider/tls_setup.h"
#include "support/test_pki.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/value.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::CertificateOptions;
using testsupport::MakeCertificate;
using testsupport::TestCertificate;
using tfplugin::Value;

// Settings as the block gives them, and those that came from a variable.
struct Settings {
  // Attribute values by name, as if written in the provider block.
  std::map<std::string, Value> block;
  // Values that Read() also marks as defaulted, which changes how a PEM setting is read and which
  // name a message uses for it.
  std::map<std::string, Value> fromEnvironment;
};

Value S(const std::string& s) { return Value::String(s); }

// The certificates are made once for the suite and shared by its tests, which only read them. The
// schema and the folder belong to the single test.
class TLSSetupTest : public ::testing::Test {
 protected:
  // The CA comes first because the other three are issued by it. client_ and other_ differ in
  // their keys, which gives the test of a mismatched key its pair; master_ is not a CA and serves
  // as the wrong choice for ca_certificate.
  static void SetUpTestSuite() {
    ca_ = new TestCertificate(MakeCertificate({.commonName = "Cluster CA", .isCA = true}));
    client_ = new TestCertificate(MakeCertificate({.commonName = "zz-client"}, ca_));
    other_ = new TestCertificate(MakeCertificate({.commonName = "zz-other"}, ca_));
    master_ = new TestCertificate(MakeCertificate(
        {.commonName = "master1.example.com", .dnsNames = {"master1.example.com"}}, ca_));
  }
  // The pointers are static and outlive each fixture object, so they are freed here, after the
  // last test of the suite.
  static void TearDownTestSuite() {
    for (TestCertificate* c : {ca_, client_, other_, master_}) delete c;
  }

  // Lays the settings over an object whose attributes are all null, then reads it as the
  // provider's configuration. The environment is applied after the block, so it wins if a key
  // stands in both. The default for now is evaluated at each call.
  common::Result<korvia2::TLSSetup> Read(const Settings& s, int64_t now = std::time(nullptr)) {
    Value object = tfplugin::NullObject(schema_.ObjectType());
    // EachMasterGetsTheNameGivenForItsURL repeats this URL as m1 and needs the two to be equal.
    object.setAttr("api_url", S("https://192.0.2.11:5665/v1"));
    for (const auto& [key, value] : s.block) object.setAttr(key, value);
    for (const auto& [key, value] : s.fromEnvironment) object.setAttr(key, value);
    tfplugin::ResourceData d(schema_, object);
    // The mark is what tells a variable's value from one in the block. A marked ca_certificate may
    // be the path of a file and is called KORVIA2_CA_CERTIFICATE in messages; unmarked, the same
    // path is refused as not being PEM text.
    for (const auto& [key, value] : s.fromEnvironment) d.MarkDefaulted(key);
    return korvia2::ReadTLSSetup(d, now);
  }

  // A password login, and the settings given.
  static Settings WithPassword(std::map<std::string, Value> more) {
    // emplace leaves an existing key alone, so a caller that passes its own api_user or
    // api_password keeps it.
    more.emplace("api_user", S("root"));
    more.emplace("api_password", S("secret"));
    return {more, {}};
  }

  // Sets no user or password, so the certificate is the sole login unless the caller adds them
  // through more.
  static Settings WithCertificate(const TestCertificate& c,
                                  std::map<std::string, Value> more = {}) {
    more.emplace("client_certificate", S(c.certificatePem));
    more.emplace("client_key", S(c.keyPem));
    return {more, {}};
  }

  // No line of the key's body in the error.
  static void ExpectNoKey(const common::Error& e, const std::string& keyPem) {
    // Message and detail are searched together, since a key quoted in either one would be shown to
    // the user. The line break between them keeps the end of one from joining the start of the
    // other.
    EXPECT_FALSE(testsupport::HoldsPartOf(e.message() + "\n" + e.detail(), keyPem))
        << e.message() << "\n"
        << e.detail();
  }

  // Taken from the provider itself, so the settings are read against the attributes it really
  // announces.
  tfplugin::Schema schema_ = korvia2::Provider().schema;
  testsupport::TempFolder folder_;
  static TestCertificate* ca_;
  static TestCertificate* client_;
  static TestCertificate* other_;
  static TestCertificate* master_;
};

// Static members need a definition outside the class. They stay null until SetUpTestSuite fills
// them.
TestCertificate* TLSSetupTest::ca_ = nullptr;
TestCertificate* TLSSetupTest::client_ = nullptr;
TestCertificate* TLSSetupTest::other_ = nullptr;
TestCertificate* TLSSetupTest::master_ = nullptr;

TEST_F(TLSSetupTest, ACertificateLogsInAloneBesideAnEmptyUserAndNothingContradictsTheCheck) {
  // Empty strings count as no login here, so basicAuth is expected to be false. In userAndCert
  // below, a user name alone beside the certificate is enough to turn it on again.
  Settings certOnly = WithCertificate(*client_, {{"api_user", S("")}, {"api_password", S("")}});
  Settings both = WithCertificate(*client_, {{"api_user", S("root")}, {"api_password", S("x")}});
  Settings userAndCert = WithCertificate(*client_, {{"api_user", S("root")}});
  Settings keyOnly{{{"client_key", S(client_->keyPem)}}, {}};
  Settings userFromEnv{{}, {{"api_user", S("root")}}};
  // basicAuth is compared for accepted rows alone; in a refused row its value has no effect. One
  // row expects false, the certificate beside an empty user. Without a certificate even an empty
  // user and password keep the password login, and so does a user whose value is still unknown.
  struct Case {
    const char* name;
    Settings settings;
    std::string error;  // "" = accepted
    std::string detail;
    bool basicAuth = true;
  } cases[] = {
      {"a password", WithPassword({}), "", "", true},
      // Terraform itself requires the user and the password; any values do.
      {"an empty user and password",
       {{{"api_user", S("")}, {"api_password", S("")}}, {}},
       "",
       "",
       true},
      {"a user alone", userFromEnv, "", "", true},
      {"a certificate beside an empty user", certOnly, "", "", false},
      {"a certificate and a password", both, "", "", true},
      {"a certificate and a user", userAndCert, "", "", true},
      {"a key without its certificate", keyOnly, "client_certificate is not set",
       "A client certificate logs in only together with its private key", true},
      {"verification off with a CA",
       WithPassword({{"insecure_skip_tls_verify", Value::Bool(true)},
                     {"ca_certificate", S(ca_->certificatePem)}}),
       "insecure_skip_tls_verify contradicts ca_certificate",
       "insecure_skip_tls_verify = true turns off the verification of the server's certificate "
       "that ca_certificate is given for.",
       true},
      {"verification off without a CA",
       WithPassword({{"insecure_skip_tls_verify", Value::Bool(true)}}), "", "", true},
      {"a login not known yet", {{{"api_user", Value::Unknown()}}, {}}, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Read(c.settings);
    // An accepted row ends in the continue below, so what follows the branch deals with refusals.
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got->settings.basicAuth, c.basicAuth);
      continue;
    }
    ASSERT_FALSE(got.ok());
    // The message is compared whole, the detail by a part of it, so a detail may gain words
    // without breaking the test.
    EXPECT_EQ(got.error().message(), c.error);
    EXPECT_THAT(got.error().detail(), HasSubstr(c.detail));
  }
}

TEST_F(TLSSetupTest, PEMTextsAndKeysAreCheckedAndNeverQuoted) {
  // The same path serves two rows: given through the variable it is opened and accepted, given in
  // the block it is refused with the hint to use file().
  std::string caFile = folder_.Write("ca.crt", ca_->certificatePem);
  std::string keyFile = folder_.Write("client.key", client_->keyPem);
  // No file is written under this name, which makes opening it fail with "No such file or
  // directory".
  std::string missing = folder_.path() + "/no-such.key";
  // Made from the client's own key, so the encryption is what gets it refused, not a mismatch with
  // the certificate.
  std::string encrypted = testsupport::EncryptedKey(client_->keyPem, false);
  struct Case {
    const char* name;
    Settings settings;
    std::string error;  // "" = accepted
    // The default lets accepted rows leave the detail out.
    std::string detail = {};
  } cases[] = {
      {"the cluster's CA", WithPassword({{"ca_certificate", S(ca_->certificatePem)}}), ""},
      {"a CA from a file",
       {{{"api_user", S("u")}, {"api_password", S("p")}}, {{"ca_certificate", S(caFile)}}},
       ""},
      {"a key from a file",
       {{{"client_certificate", S(client_->certificatePem)}}, {{"client_key", S(keyFile)}}},
       ""},
      {"a CA that is a path in the block", WithPassword({{"ca_certificate", S(caFile)}}),
       "ca_certificate is not usable: it is not PEM text: it holds no \"-----BEGIN "
       "CERTIFICATE-----\" line",
       "to read a file, write ca_certificate = file(\"PATH\")"},
      {"a CA variable naming no file",
       {{{"api_user", S("u")}, {"api_password", S("p")}}, {{"ca_certificate", S(missing)}}},
       "KORVIA2_CA_CERTIFICATE holds no PEM text, and no file of that name can be read",
       "so it is read as the path of a file, \"" + missing +
           "\", which cannot be read: No such file or directory."},
      {"a master's own certificate as the CA",
       WithPassword({{"ca_certificate", S(master_->certificatePem)}}),
       "ca_certificate holds a certificate that is not a certificate authority",
       "Its certificate 1 \"master1.example.com\" cannot sign other certificates: its basic "
       "constraints do not say CA:TRUE. Give the cluster's CA certificate, which every master "
       "keeps at /var/lib/korvia2/certs/ca.crt, not a master's own certificate."},
      {"the CA with its key",
       WithPassword({{"ca_certificate", S(ca_->certificatePem + ca_->keyPem)}}),
       "ca_certificate is not usable: PEM block 2 is a private key, not a certificate",
       "never copy it"},
      {"a key in client_certificate",
       {{{"client_certificate", S(client_->keyPem)}, {"client_key", S(client_->keyPem)}}, {}},
       "client_certificate is not usable: PEM block 1 is a private key, not a certificate",
       "its private key goes into client_key"},
      {"the key of another certificate",
       {{{"client_certificate", S(client_->certificatePem)}, {"client_key", S(other_->keyPem)}},
        {}},
       "client_key is not usable: the private key does not belong to the certificate",
       "client_key must be the private key of the certificate \"zz-client\" in "
       "client_certificate."},
      {"an encrypted key",
       {{{"client_certificate", S(client_->certificatePem)}}, {{"client_key", S(encrypted)}}},
       "KORVIA2_CLIENT_KEY is not usable: the private key is encrypted: it needs a passphrase, "
       "and the provider takes none",
       "The provider cannot ask for a passphrase."},
      {"a key variable naming no file",
       {{{"client_certificate", S(client_->certificatePem)}}, {{"client_key", S(missing)}}},
       "KORVIA2_CLIENT_KEY holds no PEM text, and no file of that name can be read",
       "KORVIA2_CLIENT_KEY holds no \"-----BEGIN\" line, so it is read as the path of a "
       "file, which cannot be read: No such file or directory."},
  };
  // The refused rows cover three kinds of mistake: text that is no PEM, PEM of the wrong sort,
  // such as a key among certificates or a master's certificate as the CA, and a key that cannot be
  // used with the certificate given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Read(c.settings);
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok()) << got.error().message() << "\n" << got.error().detail();
      continue;
    }
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.error);
    EXPECT_THAT(got.error().detail(), HasSubstr(c.detail));
    // The three keys are the ones the rows feed in: the client's, the other client's in the
    // mismatch, and the CA's in the bundle that holds both. Each refusal is searched for all of
    // them, whichever it was given.
    ExpectNoKey(got.error(), client_->keyPem);
    ExpectNoKey(got.error(), other_->keyPem);
    ExpectNoKey(got.error(), ca_->keyPem);
  }
  // The path of a key is a secret's whereabouts: the message keeps it to itself.
  auto noKey =
      Read({{{"client_certificate", S(client_->certificatePem)}}, {{"client_key", S(missing)}}});
  ASSERT_FALSE(noKey.ok());
  // For ca_certificate the message does quote the path, as the row of the CA variable naming no
  // file expects. The two settings must therefore keep separate wording for a file that cannot be
  // read.
  EXPECT_THAT(noKey.error().message() + noKey.error().detail(), Not(HasSubstr(missing)));
}

TEST_F(TLSSetupTest, CertificatesThatAreNotValidNowGiveWarnings) {
  // The offsets count from the present: valid from two hours ago until one hour ago. The hour of
  // margin keeps a slow run or a small clock step from changing the outcome.
  TestCertificate oldCA = MakeCertificate(
      {.commonName = "Old CA", .isCA = true, .notBeforeSeconds = -7200, .notAfterSeconds = -3600});
  // Issued by the valid CA, so the dates are the one thing wrong with it.
  TestCertificate oldClient = MakeCertificate(
      {.commonName = "zz-old", .notBeforeSeconds = -7200, .notAfterSeconds = -3600}, ca_);
  // Becomes valid an hour from now, which tries the other end of the period.
  TestCertificate early =
      MakeCertificate({.commonName = "zz-early", .notBeforeSeconds = 3600}, ca_);
  struct Case {
    const char* name;
    Settings settings;
    std::string warning;
  } cases[] = {
      {"an expired CA", WithPassword({{"ca_certificate", S(oldCA.certificatePem)}}),
       "The certificate authority \"Old CA\" in ca_certificate expired on "},
      {"an expired client certificate", WithCertificate(oldClient),
       "The client certificate \"zz-old\" expired on "},
      {"a client certificate not valid yet", WithCertificate(early),
       "The client certificate \"zz-early\" not valid before "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Read(c.settings);
    // A date outside the period does not fail the read. It succeeds and carries the finding as a
    // warning.
    ASSERT_TRUE(got.ok()) << got.error().message();
    // Exactly one, so the same finding must not be reported twice or bring a second one with it.
    ASSERT_EQ(got->warnings.size(), 1u);
    // The text goes on with a date that differs from run to run, so the start alone is compared.
    EXPECT_THAT(got->warnings[0].message(), ::testing::StartsWith(c.warning));
  }
  // The counterpart with valid dates: no warning, one authority counted from ca_certificate, and
  // the client certificate's name read from its PEM text.
  auto fine = Read(WithCertificate(*client_, {{"ca_certificate", S(ca_->certificatePem)}}));
  ASSERT_TRUE(fine.ok());
  EXPECT_TRUE(fine->warnings.empty());
  EXPECT_EQ(fine->authorities, 1u);
  // Has to hold before the next line dereferences it.
  ASSERT_TRUE(fine->clientCertificate.has_value());
  EXPECT_EQ(fine->clientCertificate->commonName, "zz-client");
}

TEST_F(TLSSetupTest, EachMasterGetsTheNameGivenForItsURL) {
  // Equal to the api_url that Read() sets, which makes it the first master.
  const std::string m1 = "https://192.0.2.11:5665/v1";
  // URLs are matched as written: the row that adds a slash to this one is refused as naming no
  // master.
  const std::string m2 = "https://192.0.2.12:5665/v1";
  // Adds the second master to a password login. The last row spells its settings out instead,
  // because its names must come from the environment for the message to use the variable's name.
  auto pair = [&](std::map<std::string, Value> more) {
    more.emplace("api_failover_urls", Value::StringList({m2}));
    return WithPassword(std::move(more));
  };
  // tls_server_name speaks for api_url alone, while tls_server_names can name either master.
  // Giving api_url the same name in both is accepted; two different names are refused rather than
  // one being preferred.
  struct Case {
    const char* name;
    Settings settings;
    // One entry for each master, api_url first and then the failover URL, with "" where no name
    // was given.
    std::vector<std::string> names;
    std::string error;
  } cases[] = {
      {"none", pair({}), {"", ""}, ""},
      {"api_url's", pair({{"tls_server_name", S("m1.example.com")}}), {"m1.example.com", ""}, ""},
      {"each",
       pair({{"tls_server_names",
              Value::StringMap({{m1, "m1.example.com"}, {m2, "m2.example.com"}})}}),
       {"m1.example.com", "m2.example.com"},
       ""},
      {"both ways alike",
       pair({{"tls_server_name", S("m1.example.com")},
             {"tls_server_names", Value::StringMap({{m1, "m1.example.com"}})}}),
       {"m1.example.com", ""},
       ""},
      {"both ways apart",
       pair({{"tls_server_name", S("m1.example.com")},
             {"tls_server_names", Value::StringMap({{m1, "m9.example.com"}})}}),
       {},
       "tls_server_name and tls_server_names name api_url differently"},
      {"a URL of no master",
       pair({{"tls_server_names", Value::StringMap({{m2 + "/", "m2.example.com"}})}}),
       {},
       "tls_server_names names a URL that is neither api_url nor one of api_failover_urls"},
      {"a name with a blank",
       pair({{"tls_server_name", S("m1 .example.com")}}),
       {},
       "tls_server_name is not a host name"},
      {"an empty name from the variable",
       {{{"api_user", S("u")},
         {"api_password", S("p")},
         {"api_failover_urls", Value::StringList({m2})}},
        {{"tls_server_names", Value::StringMap({{m2, ""}})}}},
       {},
       "KORVIA2_TLS_SERVER_NAMES[\"" + m2 + "\"] is not a host name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = Read(c.settings);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().message();
    // The whole vector is compared, so length and order count too: with no names set it must still
    // be {"", ""}, not empty.
    EXPECT_EQ(got->settings.serverNames, c.names);
  }
}

TEST_F(TLSSetupTest, AFailedVerificationIsToldInWordsWithTheSettingThatMendsIt) {
  const std::string m2 = "https://192.0.2.12:5665/v1";
  // The failover URL gets a name of its own, so that the row with master 1 can expect the message
  // to trace "m9.example.com" back to tls_server_names.
  auto setup =
      Read(WithPassword({{"api_failover_urls", Value::StringList({m2})},
                         {"tls_server_names", Value::StringMap({{m2, "m9.example.com"}})}}));
  ASSERT_TRUE(setup.ok());
  // The loop below calls this function for every row, so it must be set.
  ASSERT_TRUE(setup->settings.explain);
  // Filled in by hand; no connection is made. The first of its names is the one the advice
  // proposes as tls_server_name, and the names are quoted in this order.
  apiclient::CertificateInfo cert;
  cert.commonName = "master1.example.com";
  cert.names = {"master1.example.com", "192.0.2.11"};
  cert.issuerCommonName = "Cluster CA";
  using Reason = apiclient::VerifyFailure::Reason;
  struct Case {
    const char* name;
    Reason reason;
    // Selects the advice for an unknown authority: false speaks of the system's store and tells
    // the user to set ca_certificate, true says that the CA given there is not the one that
    // signed.
    bool ownAuthorities;
    // Position among the masters: 0 is api_url and 1 the first failover URL. It decides which
    // setting the message tells the user to change.
    size_t master;
    std::string expected;
    // Without the certificate the message cannot list its names, so it says just which name is
    // missing and proposes the placeholder "NAME".
    bool withCertificate;
    // The start of the expected text. Empty means that the function must return nothing, as for
    // Reason::Other, even with a certificate at hand.
    std::string says;
  } cases[] = {
      {"unknown authority, the system's store", Reason::UnknownAuthority, false, 0, "", true,
       "The server's certificate (for \"master1.example.com\", \"192.0.2.11\", issued by "
       "\"Cluster CA\") is not signed by a certificate authority in the system's store. A Korvia2 "
       "cluster signs its masters' certificates with a certificate authority of its own: set "
       "ca_certificate to the cluster's CA certificate, which every master keeps at "
       "/var/lib/korvia2/certs/ca.crt, for example with a copy of that file beside the "
       "configuration and ca_certificate = file(\"${path.module}/ca.crt\")."},
      {"unknown authority, the CA given", Reason::UnknownAuthority, true, 0, "", false,
       "The server's certificate is not signed by the certificate authority in ca_certificate. "
       "Set ca_certificate to the cluster's CA certificate, which every master keeps at "
       "/var/lib/korvia2/certs/ca.crt."},
      {"another name than api_url's host", Reason::NameMismatch, false, 0, "192.0.2.99", true,
       "The server's certificate carries \"master1.example.com\", \"192.0.2.11\", not "
       "\"192.0.2.99\", the host in api_url. Write a name that it carries in api_url, or set "
       "tls_server_name = \"master1.example.com\": the provider then checks that name, and "
       "sends it in the handshake, while it connects to the host in api_url."},
      {"another name than a failover URL's", Reason::NameMismatch, false, 1, "m9.example.com", true,
       "The server's certificate carries \"master1.example.com\", \"192.0.2.11\", not "
       "\"m9.example.com\", the name that tls_server_names gives the failover URL \"" +
           m2 + "\". Give that URL a name that it carries: tls_server_names = { \"" + m2 +
           "\" = \"master1.example.com\" }."},
      {"a name, the certificate unread", Reason::NameMismatch, false, 0, "192.0.2.11", false,
       "The server's certificate does not carry the name \"192.0.2.11\", the host in api_url. "
       "Write a name that it carries in api_url, or set tls_server_name = \"NAME\""},
      {"expired", Reason::NotValidNow, false, 0, "", false,
       "The server's certificate is not valid now. Renew the master's certificate, or check "
       "this machine's clock."},
      {"something else", Reason::Other, false, 0, "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each row, so that a certificate set for one row is not still there for a
    // row that goes without.
    apiclient::VerifyFailure f;
    f.reason = c.reason;
    f.ownAuthorities = c.ownAuthorities;
    f.master = c.master;
    f.expectedName = c.expected;
    if (c.withCertificate) f.certificate = cert;
    std::string told = setup->settings.explain(f);
    // Every text starts with "", so StartsWith would accept any answer here. The empty case needs
    // the exact comparison.
    if (c.says.empty()) {
      EXPECT_EQ(told, "");
    } else {
      EXPECT_THAT(told, ::testing::StartsWith(c.says));
    }
  }
}

}  // namespace
