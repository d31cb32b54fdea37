// The built plugin under hostile conditions: strangers on its channel, a host
// that dies without ending it, and malformed protocol input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "korvia2/provider/provider.h"
#include "protocol/plugin_process.h"
#include "support/fake_server.h"
#include "tfplugin/dynamic_value.h"
#include "tfplugin/schema.h"

// POSIX leaves the declaration of environ to the program; PluginEnv walks it.
extern char** environ;

namespace {

using testsupport::ClientIdentity;
using testsupport::FakeServer;
using testsupport::PluginProcess;
using tfplugin::Value;

constexpr char kCookie[] = "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";

// gRPC's set_deadline takes a point in time, not a duration, so call this right before the RPC:
// In(5) expires five seconds after this call, however late the RPC starts.
std::chrono::system_clock::time_point In(int seconds) {
  return std::chrono::system_clock::now() + std::chrono::seconds(seconds);
}

// Certificates.

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // BIO_get_mem_data yields a pointer into the BIO's own buffer, with no terminating NUL. The copy
  // therefore needs the length and has to be made before the caller frees the BIO.
  long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len));
}

// Builds the extension from OpenSSL's textual notation, such as "critical,CA:TRUE". The return
// type must stay void because ASSERT_NE returns from the function, and that return ends only this
// helper: the caller goes on with a certificate that lacks the extension, and the test is marked
// as failed.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr);
  // X509_add_ext stores a copy, which is why ext is freed here; -1 appends it after the existing
  // extensions.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate without an issuer name, owned by the caller. The caller sets the
// issuer and signs last, because the signature covers every field set before it.
X509* NewCert(EVP_PKEY* key, long serial, bool ca, const char* commonName) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Validity begins 30 seconds in the past, so a verifier whose clock runs slightly behind still
  // accepts the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert), -30);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("HashiCorp"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // The certificate takes its own reference to the key, so the caller still frees the one it
  // holds.
  X509_set_pubkey(cert, key);
  // The certificate stands in as its own issuer, which is enough because none of these extensions
  // takes data from the issuer.
  AddExt(cert, cert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExt(cert, cert, NID_key_usage,
         ca ? "digitalSignature,keyCertSign" : "digitalSignature,keyAgreement");
  if (!ca) AddExt(cert, cert, NID_ext_key_usage, "clientAuth");
  return cert;
}

std::string Pem(X509* cert) {
  BIO* b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, cert);
  std::string out = BioText(b);
  BIO_free(b);
  return out;
}

// A client certificate issued by a CA of its own, presented with that CA in
// its chain. The CA bears the names of the host's certificate, so that the
// client certificate names the announced one as its issuer.
struct IssuedIdentity {
  ClientIdentity client;
  // The CA certificate alone, in the form that PLUGIN_CLIENT_CERT announces to a plugin.
  std::string caPem;
};

IssuedIdentity IdentityFromAnotherCA() {
  EVP_PKEY* caKey = EVP_EC_gen("P-521");
  EVP_PKEY* key = EVP_EC_gen("P-521");
  X509* ca = NewCert(caKey, 1, true, "localhost");
  // A root names itself as issuer and is signed with its own key. The issuer has to be in place
  // before X509_sign.
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  X509_sign(ca, caKey, EVP_sha512());
  X509* leaf = NewCert(key, 2, false, "terraform");
  X509_set_issuer_name(leaf, X509_get_subject_name(ca));
  // Signed with the CA's key, not the leaf's own: this makes the chain valid once the CA is
  // trusted, and leaves the CA as the only reason for a refusal.
  X509_sign(leaf, caKey, EVP_sha512());
  BIO* k = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  // The leaf comes first and its issuer after it, the order in which TLS presents a chain. BioText
  // copies the key text before the BIO is freed below.
  IssuedIdentity id{{Pem(leaf) + Pem(ca), BioText(k)}, Pem(ca)};
  BIO_free(k);
  X509_free(leaf);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(caKey);
  return id;
}

// Takes the provider's settings out of the plugin's environment, so that a developer's own
// KORVIA2_ variables cannot change results. The cases that send an empty or null provider block
// depend on it.
PluginProcess::Options Clean() {
  PluginProcess::Options o;
  for (const char* v : {"KORVIA2_API_URL", "KORVIA2_API_USER", "KORVIA2_API_PASSWORD",
                        "KORVIA2_INSECURE_SKIP_TLS_VERIFY"}) {
    o.env[v] = std::nullopt;
  }
  return o;
}

// The schema call serves as the probe because it works before Configure. A refused connection, an
// error status and five seconds of silence all give false.
bool Answers(const std::shared_ptr<grpc::Channel>& channel) {
  grpc::ClientContext ctx;
  ctx.set_deadline(In(5));
  tfplugin5::GetProviderSchema::Response resp;
  return tfplugin5::Provider::NewStub(channel)->GetSchema(&ctx, {}, &resp).ok();
}

TEST(PluginRobustnessChannel, PlaintextAndCertificatesFromAnUntrustedIssuerAreRefused) {
  IssuedIdentity stranger = IdentityFromAnotherCA();
  auto plugin = PluginProcess::Start(Clean());
  grpc::ChannelArguments args;
  EXPECT_FALSE(Answers(grpc::CreateCustomChannel(plugin->handshake().address,
                                                 grpc::InsecureChannelCredentials(), args)));
  EXPECT_FALSE(Answers(plugin->ChannelWithIdentity(stranger.client)));
  // The host's own identity must still work on the same process, which shows that the two refusals
  // came from the credentials and did not bring the plugin down.
  EXPECT_TRUE(Answers(plugin->Channel()));

  // The same certificate passes where its CA is the announced one.
  PluginProcess::Options o = Clean();
  // Only the announced certificate changes; the stranger's chain and key are the ones refused
  // above.
  o.env["PLUGIN_CLIENT_CERT"] = stranger.caPem;
  auto trusting = PluginProcess::Start(o);
  EXPECT_TRUE(Answers(trusting->ChannelWithIdentity(stranger.client)));
}

// The host dies without ending the plugin.

// Environment for a plugin started by hand: the caller's, with the
// handshake variables set and the provider's settings cleared.
std::vector<std::string> PluginEnv(const ClientIdentity& id) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    // rfind with position 0 can match only at the start, so this tests for a prefix. Inherited
    // entries are dropped rather than overridden, since a second entry of the same name would
    // leave it open which one the plugin reads.
    if (kv.rfind("KORVIA2_", 0) == 0 || kv.rfind("PLUGIN_", 0) == 0 ||
        kv.rfind("TF_PLUGIN_MAGIC_COOKIE=", 0) == 0) {
      continue;
    }
    env.push_back(kv);
  }
  env.push_back(std::string("TF_PLUGIN_MAGIC_COOKIE=") + kCookie);
  env.push_back("PLUGIN_PROTOCOL_VERSIONS=5");
  env.push_back("PLUGIN_MIN_PORT=10000");
  env.push_back("PLUGIN_MAX_PORT=25000");
  env.push_back("PLUGIN_CLIENT_CERT=" + id.certificatePem);
  return env;
}

// A host process that starts the plugin and then only waits, as a stand-in
// for Terraform. The test process is made the subreaper of its descendants,
// so that the orphaned plugin can be waited for.
class OrphanedPlugin {
 public:
  OrphanedPlugin() {
    // Must come before the fork: when the host dies, the kernel hands the plugin to the nearest
    // subreaper, and only a parent can collect an exit status with waitpid.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    identity_ = testsupport::GenerateClientIdentity();
    std::vector<std::string> env = PluginEnv(identity_);
    std::vector<char*> envp;
    // These pointers lead into the strings of env, so env must stay unchanged and alive until
    // execve. Both vectors are built before the fork because allocating memory is not allowed in
    // the child.
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    const char* argv[] = {KORVIA2_PROVIDER_BINARY, nullptr};

    int out[2], pidPipe[2];
    // O_CLOEXEC closes the pipe ends when the plugin is executed. The copy that dup2 makes as its
    // standard output does not inherit the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(pidPipe, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    // Two forks make a chain of test, host and plugin. The plugin is a grandchild, so its pid has
    // to come back through pidPipe.
    host_ = fork();
    if (host_ == 0) {
      // Only async-signal-safe calls from here on.
      pid_t plugin = fork();
      if (plugin == 0) {
        dup2(out[1], STDOUT_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, STDIN_FILENO);
        execve(KORVIA2_PROVIDER_BINARY, const_cast<char**>(argv), envp.data());
        // _exit skips the exit handlers and buffered output copied from the test process. 127 is
        // the shell's status for a command that could not be run.
        _exit(127);
      }
      (void)!write(pidPipe[1], &plugin, sizeof plugin);
      // pause returns after a handled signal, hence the loop. The host never leaves it and ends
      // only when killed.
      for (;;) pause();
    }
    close(out[1]);
    close(pidPipe[1]);
    // If the host's own fork fails, it writes -1 here, so a failed start and a short read both
    // leave plugin_ at -1. The tests check for this before going on.
    if (read(pidPipe[0], &plugin_, sizeof plugin_) != sizeof plugin_) plugin_ = -1;
    close(pidPipe[0]);
    // The host keeps its copy of the write end open, so a plugin that ends without printing gives
    // no end of file. ReadLine then returns on its time limit.
    handshake_ = ReadLine(out[0]);
    close(out[0]);
  }

  ~OrphanedPlugin() {
    // The host goes first: once it is dead the plugin belongs to this process, and the waitpid in
    // the second round can collect it. Pids already collected are -1 and skipped, as the system
    // may have reused their numbers.
    for (pid_t p : {host_, plugin_}) {
      if (p > 0 && kill(p, 0) == 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
  }

  std::shared_ptr<grpc::Channel> Channel() const {
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t at; (at = handshake_.find('|', start)) != std::string::npos; start = at + 1) {
      f.push_back(handshake_.substr(start, at - start));
    }
    // No separator follows the last field, so the loop leaves it for this line.
    f.push_back(handshake_.substr(start));
    grpc::SslCredentialsOptions ssl;
    // The certificate from the handshake is the only root, so the client accepts no server but one
    // that this certificate vouches for.
    ssl.pem_root_certs = testsupport::CertificatePemFromHandshake(f.at(5));
    ssl.pem_private_key = identity_.privateKeyPem;
    ssl.pem_cert_chain = identity_.certificatePem;
    grpc::ChannelArguments args;
    // The address is a bare IP, so the certificate's name is checked against "localhost" instead.
    args.SetSslTargetNameOverride("localhost");
    return grpc::CreateCustomChannel(f.at(3), grpc::SslCredentials(ssl), args);
  }

  void KillHost() {
    // SIGKILL cannot be caught, so the host has no chance to tell the plugin anything. Once
    // waitpid returns, the host is gone and the plugin has passed to this process.
    kill(host_, SIGKILL);
    waitpid(host_, nullptr, 0);
    host_ = -1;
  }

  // The plugin's exit status once it has ended, or -1 after the time limit.
  int WaitForPlugin(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // Works only after KillHost. Until then the plugin is the host's child, waitpid fails, and
      // the loop runs to its limit. WNOHANG gives 0 while the plugin is still running.
      if (waitpid(plugin_, &status, WNOHANG) == plugin_) {
        plugin_ = -1;
        // Death by a signal becomes 128 plus its number, as in a shell: SIGKILL, number 9, gives
        // 137. A killed plugin is thus never taken for one that ended with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  pid_t plugin() const { return plugin_; }
  const std::string& handshake() const { return handshake_; }

 private:
  static std::string ReadLine(int fd) {
    std::string line;
    while (line.find('\n') == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      // The ten seconds apply to each wait, not to the whole line. On a timeout, an error or end
      // of file the text so far is returned, possibly empty, and the caller has to check it.
      if (poll(&p, 1, 10000) <= 0) break;
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }

  // Announced to the plugin through PluginEnv and presented again by Channel; both must use the
  // same identity or the plugin refuses the connection.
  ClientIdentity identity_;
  // For both pids, -1 means that there is nothing to kill or wait for.
  pid_t host_ = -1;
  pid_t plugin_ = -1;
  std::string handshake_;
};

TEST(PluginRobustnessParentDeath, AnIdlePluginExitsSoonAfterItsHostIsKilled) {
  OrphanedPlugin p;
  ASSERT_GT(p.plugin(), 0);
  ASSERT_THAT(p.handshake(), ::testing::StartsWith("1|5|tcp|127.0.0.1:"));
  // Proves that the plugin was up and serving, so that its later exit can be put down to the
  // host's death.
  ASSERT_TRUE(Answers(p.Channel()));
  auto start = std::chrono::steady_clock::now();
  p.KillHost();
  // Waits longer than the two seconds allowed below, so a plugin that is merely late still yields
  // its exit status and fails on time alone.
  EXPECT_EQ(p.WaitForPlugin(std::chrono::seconds(3)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Values and messages for the provider.

tfplugin::Type ProviderType() { return korvia2::Provider().schema.ObjectType(); }

tfplugin::Type ResourceType(const std::string& name) {
  // at() throws for a type the provider lacks, so no value can be encoded for an invented type.
  // The test of unknown types sends a korvia2_host value under the other name.
  return tfplugin::AnnouncedResourceSchema(korvia2::Provider().resources.at(name)).ObjectType();
}

std::string ProviderBlock(const std::string& url) {
  // Starting from an object of nulls keeps every attribute of the type present in the encoding,
  // including those not set here.
  Value obj = tfplugin::NullObject(ProviderType());
  obj.setAttr("api_url", Value::String(url));
  obj.setAttr("api_user", Value::String("root"));
  obj.setAttr("api_password", Value::String("secret"));
  // Lets the plugin talk to the fake server without having to trust its certificate.
  obj.setAttr("insecure_skip_tls_verify", Value::Bool(true));
  return tfplugin::EncodeMsgpack(obj, ProviderType());
}

Value User(const std::string& name) {
  Value obj = tfplugin::NullObject(ResourceType("korvia2_user"));
  obj.setAttr("name", Value::String(name));
  return obj;
}

std::string UserMsgpack(const Value& v) {
  return tfplugin::EncodeMsgpack(v, ResourceType("korvia2_user"));
}

// Joins summaries of every severity, so comparing the result with "" demands that there are no
// warnings either, and a failure prints what came instead.
std::string Summaries(const google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>& diags) {
  std::string out;
  for (const auto& d : diags) out += d.summary() + "\n";
  return out;
}

tfplugin5::Configure::Response Configure(tfplugin5::Provider::Stub& stub,
                                         const std::string& msgpack) {
  grpc::ClientContext ctx;
  ctx.set_deadline(In(90));
  tfplugin5::Configure::Request req;
  req.mutable_config()->set_msgpack(msgpack);
  tfplugin5::Configure::Response resp;
  // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. On failure
  // the caller gets the response as it stands.
  EXPECT_TRUE(stub.Configure(&ctx, req, &resp).ok());
  return resp;
}

// A create of the user `name`: null prior state, the planned object.
tfplugin5::ApplyResourceChange::Request CreateUserRequest(const std::string& name) {
  tfplugin5::ApplyResourceChange::Request req;
  req.set_type_name("korvia2_user");
  req.mutable_prior_state()->set_msgpack(UserMsgpack(Value::Null()));
  Value planned = User(name);
  // The plan marks the id as unknown until the create is done, while the configuration below
  // leaves it null because the user did not set it.
  planned.setAttr("id", Value::Unknown());
  req.mutable_planned_state()->set_msgpack(UserMsgpack(planned));
  req.mutable_config()->set_msgpack(UserMsgpack(User(name)));
  return req;
}

// The request in flight is cancelled rather than left to its 60-second limit.
TEST(PluginRobustnessParentDeath, APluginWaitingForTheServerExitsSoonAfterItsHostIsKilled) {
  auto server = FakeServer::Start();
  // Only PUT hangs, so the requests made before the create are still answered.
  server->addFault(R"({"method": "PUT", "action": "hang"})");
  OrphanedPlugin p;
  ASSERT_GT(p.plugin(), 0);
  auto stub = tfplugin5::Provider::NewStub(p.Channel());
  ASSERT_EQ(Summaries(Configure(*stub, ProviderBlock(server->baseURL())).diagnostics()), "");

  // The create hangs on the server; the host dies meanwhile.
  grpc::ClientContext ctx;
  // Longer than the request's own 60 seconds, so the deadline of this call cannot be what frees
  // the plugin early.
  ctx.set_deadline(In(90));
  tfplugin5::ApplyResourceChange::Response resp;
  auto req = CreateUserRequest("alice");
  // The call blocks, so it needs a thread of its own. The thread uses ctx, req and resp by
  // reference and must be joined before they go out of scope.
  std::thread apply([&] { stub->ApplyResourceChange(&ctx, req, &resp); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Killing the host before the PUT has arrived would test an idle plugin again, so wait until the
  // server has seen it.
  while (server->requests().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server->requests().size(), 2u);  // the probe and the PUT
  auto start = std::chrono::steady_clock::now();
  p.KillHost();
  int status = p.WaitForPlugin(std::chrono::seconds(5));
  auto took = std::chrono::steady_clock::now() - start;
  // Ends the blocked call even if the plugin is still running; otherwise join could wait for the
  // full 90 seconds.
  ctx.TryCancel();
  apply.join();
  EXPECT_EQ(status, 0);
  EXPECT_LT(took, std::chrono::seconds(3));
}

// Malformed protocol input.

using Diags = google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>;

// The two are kept apart because bad input is expected to come back as an OK status with error
// diagnostics, whereas a crash or a hang shows in the status.
struct Outcome {
  grpc::Status status;
  Diags diagnostics;
};

// MessagePack the encoder never writes: short strings and small maps only.
std::string Str(std::string_view s) { return static_cast<char>(0xa0 | s.size()) + std::string(s); }
// Writes only the header; the caller appends n keys, each followed by its value. The count shares
// a byte with the tag, so n is at most 15, and a string in Str at most 31 bytes: Map(1) is 0x81,
// and Str("web01") is 0xa5 and the five letters.
std::string Map(int n) { return std::string(1, static_cast<char>(0x80 | n)); }
const std::string kNil("\xc0", 1);
const std::string kTrue("\xc3", 1);

tfplugin5::DynamicValue Msgpack(const std::string& bytes) {
  tfplugin5::DynamicValue v;
  v.set_msgpack(bytes);
  return v;
}

Value Host(const std::string& name) {
  Value obj = tfplugin::NullObject(ResourceType("korvia2_host"));
  obj.setAttr("hostname", Value::String(name));
  obj.setAttr("address", Value::String("192.0.2.1"));
  obj.setAttr("check_command", Value::String("hostalive"));
  return obj;
}

tfplugin5::DynamicValue HostValue(const Value& v) {
  return Msgpack(tfplugin::EncodeMsgpack(v, ResourceType("korvia2_host")));
}

// The RPCs that carry values, each with one value of the caller's choice;
// the other fields hold a valid host, or null where that is valid.
class Rpcs {
 public:
  // The stub is borrowed and must outlive this object.
  explicit Rpcs(tfplugin5::Provider::Stub* stub) : stub_(stub) {}

  using Call = std::function<Outcome(const tfplugin5::DynamicValue&)>;

  // Every DynamicValue field that the plugin decodes, by name.
  std::vector<std::pair<std::string, Call>> DecodedFields(
      const std::string& type = "korvia2_host") {
    tfplugin5::DynamicValue host = HostValue(Host("web01"));
    Value planned = Host("web01");
    // An unknown id is what a planned create carries, so the apply entries receive a plan of the
    // right form.
    planned.setAttr("id", Value::Unknown());
    tfplugin5::DynamicValue plannedHost = HostValue(planned);
    tfplugin5::DynamicValue null = Msgpack(kNil);
    // The lambdas copy type and the prepared values, so they outlive this call, but they also hold
    // `this`: the Rpcs object must live as long as the returned list is used.
    return {
        {"PrepareProviderConfig.config", [this](const auto& v) { return Prepare(v); }},
        {"Configure.config", [this](const auto& v) { return Configure(v); }},
        {"ValidateResourceTypeConfig.config",
         [=, this](const auto& v) { return Validate(type, v); }},
        {"ReadResource.current_state", [=, this](const auto& v) { return Read(type, v); }},
        {"PlanResourceChange.prior_state",
         [=, this](const auto& v) { return Plan(type, v, host, host); }},
        {"PlanResourceChange.proposed_new_state",
         [=, this](const auto& v) { return Plan(type, null, v, host); }},
        {"PlanResourceChange.config",
         [=, this](const auto& v) { return Plan(type, null, host, v); }},
        {"ApplyResourceChange.prior_state",
         [=, this](const auto& v) { return Apply(type, v, plannedHost); }},
        {"ApplyResourceChange.planned_state",
         [=, this](const auto& v) { return Apply(type, null, v); }},
    };
  }

  Outcome Prepare(const tfplugin5::DynamicValue& config) {
    tfplugin5::PrepareProviderConfig::Request req;
    *req.mutable_config() = config;
    return Run(&Stub::PrepareProviderConfig, req);
  }

  Outcome Configure(const tfplugin5::DynamicValue& config) {
    tfplugin5::Configure::Request req;
    *req.mutable_config() = config;
    return Run(&Stub::Configure, req);
  }

  Outcome Validate(const std::string& type, const tfplugin5::DynamicValue& config) {
    tfplugin5::ValidateResourceTypeConfig::Request req;
    req.set_type_name(type);
    *req.mutable_config() = config;
    return Run(&Stub::ValidateResourceTypeConfig, req);
  }

  Outcome Read(const std::string& type, const tfplugin5::DynamicValue& state) {
    tfplugin5::ReadResource::Request req;
    req.set_type_name(type);
    *req.mutable_current_state() = state;
    return Run(&Stub::ReadResource, req);
  }

  // Stored state travels as JSON text and not as a DynamicValue, so DecodedFields does not cover
  // it and the tests call this directly.
  Outcome Upgrade(const std::string& type, const std::string& json, int64_t version = 0) {
    tfplugin5::UpgradeResourceState::Request req;
    req.set_type_name(type);
    req.set_version(version);
    req.mutable_raw_state()->set_json(json);
    return Run(&Stub::UpgradeResourceState, req);
  }

  Outcome Plan(const std::string& type, const tfplugin5::DynamicValue& prior,
               const tfplugin5::DynamicValue& proposed, const tfplugin5::DynamicValue& config) {
    tfplugin5::PlanResourceChange::Request req;
    req.set_type_name(type);
    *req.mutable_prior_state() = prior;
    *req.mutable_proposed_new_state() = proposed;
    *req.mutable_config() = config;
    return Run(&Stub::PlanResourceChange, req);
  }

  Outcome Apply(const std::string& type, const tfplugin5::DynamicValue& prior,
                const tfplugin5::DynamicValue& planned) {
    // The planned value is sent as the configuration too, so a bad value here reaches the plugin
    // in both fields. DecodedFields has no separate entry for this config.
    tfplugin5::ApplyResourceChange::Request req;
    req.set_type_name(type);
    *req.mutable_prior_state() = prior;
    *req.mutable_planned_state() = planned;
    *req.mutable_config() = planned;
    return Run(&Stub::ApplyResourceChange, req);
  }

 private:
  using Stub = tfplugin5::Provider::Stub;

  // Request and response types are deduced from the stub method, so each wrapper passes only the
  // method and its request. It fits only responses that have a diagnostics field.
  template <class Req, class Resp>
  Outcome Run(grpc::Status (Stub::*method)(grpc::ClientContext*, const Req&, Resp*),
              const Req& req) const {
    // gRPC forbids reusing a ClientContext, so each call gets a new one.
    grpc::ClientContext ctx;
    // A plugin that hangs on its input thus comes back as a failed status after ten seconds
    // instead of blocking the test run.
    ctx.set_deadline(In(10));
    Resp resp;
    Outcome out;
    out.status = (stub_->*method)(&ctx, req, &resp);
    out.diagnostics = resp.diagnostics();
    return out;
  }

  Stub* stub_;
};

// An OK reply carrying an error diagnostic whose summary or detail holds `want`.
::testing::AssertionResult IsErrorDiagnostic(const Outcome& out, const std::string& want) {
  // Comes first because a failed call leaves no diagnostics to search, and the status code tells
  // more than an empty list would.
  if (!out.status.ok()) {
    return ::testing::AssertionFailure()
           << "gRPC status " << out.status.error_code() << ": " << out.status.error_message();
  }
  for (const auto& d : out.diagnostics) {
    std::string text = d.summary() + "\n" + d.detail();
    // A warning with the wanted text does not count, and other diagnostics alongside the matching
    // one do no harm.
    if (d.severity() == tfplugin5::Diagnostic::ERROR && text.find(want) != std::string::npos) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure() << "no error diagnostic with \"" << want << "\" among:\n"
                                       << Summaries(out.diagnostics);
}

class PluginRobustnessInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a process of its own that has not been configured; tests that need a server
    // call Configure themselves.
    plugin_ = PluginProcess::Start(Clean());
    stub_ = plugin_->Provider();
  }

  // The plugin still answers and ends cleanly.
  void TearDown() override {
    // After a fatal failure, perhaps in SetUp itself, the plugin may not be there to talk to.
    if (HasFatalFailure()) return;
    EXPECT_TRUE(Answers(plugin_->Channel()));
    grpc::ClientContext ctx;
    plugin::Empty empty;
    // The reply's status is ignored, since the process may end before it is sent. The exit status
    // below is what counts.
    plugin_->Controller()->Shutdown(&ctx, empty, &empty);
    EXPECT_EQ(plugin_->WaitForExit(3000), 0);
  }

  std::unique_ptr<PluginProcess> plugin_;
  std::unique_ptr<tfplugin5::Provider::Stub> stub_;
};

TEST_F(PluginRobustnessInput, GarbageInEveryDecodedValueGetsAnErrorDiagnostic) {
  const std::string kInvalid = "invalid MessagePack value";
  struct Garbage {
    const char* name;
    // Each row fills either msgpack or json. In the map cut short, 0x87 promises seven entries,
    // but the data stops in the second key: 0xa8 announces eight bytes and only the five of
    // "hostn" follow. The rows with huge counts have to fail for lack of data, without memory
    // being set aside for the claimed size.
    std::string msgpack, json, want;
  } garbage[] = {
      {"a byte that is never used", "\xc1", "", kInvalid},
      {"a map cut short", "\x87\xa2id\xc0\xa8hostn", "", kInvalid},
      {"bytes after the value", std::string(2, '\xc0'), "", "bytes after the end"},
      {"an array claiming 2^32-1 elements", "\xdd\xff\xff\xff\xff", "", kInvalid},
      {"a map claiming 2^32-1 entries", "\xdf\xff\xff\xff\xff", "", kInvalid},
      {"a string claiming 4 GiB", "\xdb\xff\xff\xff\xff" + std::string("abc"), "", kInvalid},
      {"arrays nested 100000 deep", std::string(100000, '\x91') + kNil, "", "got array"},
      {"a string for an object", Str("web01"), "", "got string"},
      {"JSON cut short", "", "{\"hostname\":", "invalid JSON value"},
  };
  Rpcs rpcs(stub_.get());
  // Nine fields with nine kinds of garbage make 81 calls to one process, so input that brings it
  // down also shows in the calls after it.
  for (const auto& [field, call] : rpcs.DecodedFields()) {
    for (const Garbage& g : garbage) {
      SCOPED_TRACE(field + " with " + g.name);
      tfplugin5::DynamicValue v;
      v.set_msgpack(g.msgpack);
      v.set_json(g.json);
      EXPECT_TRUE(IsErrorDiagnostic(call(v), g.want));
    }
  }
}

TEST_F(PluginRobustnessInput, ValuesOfTheWrongShapeGetErrorDiagnostics) {
  Rpcs rpcs(stub_.get());
  auto validate = [&](const std::string& bytes) {
    // The bytes are written by hand because the encoder works from the schema's types: Map(1) +
    // Str("hostname") + kTrue reads as {"hostname": true}, which is well-formed but of the wrong
    // type.
    return rpcs.Validate("korvia2_host", Msgpack(bytes));
  };
  auto configure = [&](const std::string& bytes) { return rpcs.Configure(Msgpack(bytes)); };
  struct Case {
    const char* name;
    // Held as a function, so that the call runs inside the loop, under the trace that names its
    // case.
    std::function<Outcome()> call;
    std::string want;
  } cases[] = {
      {"a bool for a string setting", [&] { return configure(Map(1) + Str("api_url") + kTrue); },
       "api_url: expected string, got bool"},
      {"a bool for a string attribute", [&] { return validate(Map(1) + Str("hostname") + kTrue); },
       "hostname: expected string, got bool"},
      {"a string for a list", [&] { return validate(Map(1) + Str("groups") + Str("linux")); },
       "groups: expected list of string, got string"},
      {"a number for a map value",
       [&] { return validate(Map(1) + Str("vars") + Map(1) + Str("os") + "\x05"); },
       "vars[\"os\"]: expected string, got number"},
      {"an unknown setting", [&] { return configure(Map(1) + Str("api_token") + Str("x")); },
       "unsupported attribute \"api_token\""},
      {"an unknown attribute", [&] { return validate(Map(1) + Str("hostnam") + Str("web01")); },
       "unsupported attribute \"hostnam\""},
      {"a key that is not a string", [&] { return validate(Map(1) + "\x01" + kNil); },
       "map keys must be strings"},
      // Without settings (none in the environment either) the URL is empty.
      {"a provider block without keys", [&] { return configure(Map(0)); },
       "Requests are only allowed to use the HTTPS protocol"},
      {"a provider block of nulls",
       [&] {
         // The header's count has to match the pairs that follow; with Map(3) the fourth pair
         // would count as bytes after the end.
         return configure(Map(4) + Str("api_url") + kNil + Str("api_user") + kNil +
                          Str("api_password") + kNil + Str("insecure_skip_tls_verify") + kNil);
       },
       "Requests are only allowed to use the HTTPS protocol"},
      {"stored state cut short", [&] { return rpcs.Upgrade("korvia2_host", "{\"hostname\":"); },
       "Invalid stored state for korvia2_host: invalid JSON value"},
      {"stored state of the wrong type",
       [&] { return rpcs.Upgrade("korvia2_host", R"({"hostname": 5})"); },
       "hostname: expected string, got number"},
      {"stored state with an unknown attribute",
       [&] { return rpcs.Upgrade("korvia2_host", R"({"hostname": "a", "color": "red"})"); },
       "unsupported attribute \"color\""},
      {"stored state that is not UTF-8",
       [&] { return rpcs.Upgrade("korvia2_host", "{\"hostname\": \"\xff\xfe\"}"); },
       "invalid JSON value"},
      {"stored state nested a million deep",
       [&] {
         // Two million bytes, which stays below gRPC's default limit of 4 MB for a received
         // message. A parser that calls itself for each bracket could exhaust the stack here; the
         // expected answer is an ordinary type error.
         return rpcs.Upgrade("korvia2_host", std::string(1000000, '[') + std::string(1000000, ']'));
       },
       "got array"},
      {"stored state without JSON", [&] { return rpcs.Upgrade("korvia2_host", ""); },
       "Unsupported stored state for korvia2_host"},
      {"a state version from the future",
       [&] { return rpcs.Upgrade("korvia2_host", R"({"hostname": "a"})", 7); },
       "Unsupported state version 7 for korvia2_host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsErrorDiagnostic(c.call(), c.want));
  }
}

TEST_F(PluginRobustnessInput, AnUnknownResourceTypeGetsAnErrorDiagnosticFromEveryCall) {
  Rpcs rpcs(stub_.get());
  const std::string kWant = "Unknown resource type \"korvia2_nothing\"";
  for (const auto& [field, call] : rpcs.DecodedFields("korvia2_nothing")) {
    // These two calls carry the provider's own block and no resource type, so they cannot give
    // this error.
    if (field.rfind("PrepareProviderConfig", 0) == 0 || field.rfind("Configure", 0) == 0) continue;
    SCOPED_TRACE(field);
    // The value is a valid host, which leaves the type name as the only thing to complain about.
    EXPECT_TRUE(IsErrorDiagnostic(call(HostValue(Host("web01"))), kWant));
  }
  EXPECT_TRUE(IsErrorDiagnostic(rpcs.Upgrade("korvia2_nothing", R"({"hostname": "a"})"), kWant));
}

TEST_F(PluginRobustnessInput, ResourceCallsBeforeConfigureGetAnErrorDiagnostic) {
  Rpcs rpcs(stub_.get());
  // State of an existing object has a known id, and a planned create an unknown one. In the cases
  // below a null prior state makes the apply a create, and a null planned state makes it a delete.
  Value stored = Host("web01");
  stored.setAttr("id", Value::String("web01"));
  Value planned = Host("web01");
  planned.setAttr("id", Value::Unknown());
  const std::string kWant = "The provider has not been configured";
  struct Case {
    const char* name;
    // Holds a result and not a function: the calls run while the array is being filled, and the
    // loop only checks them.
    Outcome outcome;
  } cases[] = {
      {"create", rpcs.Apply("korvia2_host", Msgpack(kNil), HostValue(planned))},
      {"delete", rpcs.Apply("korvia2_host", HostValue(stored), Msgpack(kNil))},
      {"read", rpcs.Read("korvia2_host", HostValue(stored))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsErrorDiagnostic(c.outcome, kWant));
  }
}

// An object lacking required attributes, or holding null for them, is refused
// by validation, planning and a create alike, before any request is sent.
TEST_F(PluginRobustnessInput, MissingRequiredAttributesGetErrorDiagnosticsBeforeAnyRequest) {
  auto server = FakeServer::Start();
  // The provider is configured first, so that the errors below cannot be the one about a missing
  // configuration.
  ASSERT_EQ(Summaries(Configure(*stub_, ProviderBlock(server->baseURL())).diagnostics()), "");
  // Drops whatever Configure sent, so that the final check sees only requests caused by the calls
  // below.
  server->clearRequests();
  Rpcs rpcs(stub_.get());
  // A required attribute can be missing in two ways: the key is there with null, as here, or it is
  // absent altogether, as in Map(0). Both have to be refused.
  Value nulls = tfplugin::NullObject(ResourceType("korvia2_host"));
  Value onlyAddress = nulls;
  // With the address given, the error has to name the hostname that is still missing and not just
  // reject an empty object.
  onlyAddress.setAttr("address", Value::String("192.0.2.1"));
  Value planned = onlyAddress;
  planned.setAttr("id", Value::Unknown());
  struct Case {
    const char* name;
    Outcome outcome;
  } cases[] = {
      {"validate without keys", rpcs.Validate("korvia2_host", Msgpack(Map(0)))},
      {"validate with nulls", rpcs.Validate("korvia2_host", HostValue(nulls))},
      {"plan with some keys",
       rpcs.Plan("korvia2_host", Msgpack(kNil), HostValue(onlyAddress), HostValue(onlyAddress))},
      {"apply with some keys", rpcs.Apply("korvia2_host", Msgpack(kNil), HostValue(planned))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(IsErrorDiagnostic(c.outcome, "hostname"));
  }
  EXPECT_TRUE(server->requests().empty());
}

}  // namespace
