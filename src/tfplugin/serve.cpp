#include "tfplugin/serve.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <grpcpp/health_check_service_interface.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "plugin.grpc.pb.h"
#include "tfplugin/log.h"
#include "tfplugin/provider_service.h"
#include "tfplugin/tls.h"

namespace tfplugin {

namespace {

constexpr int kSupportedProtocols[] = {5};
constexpr int kMaxMessageBytes = 256 << 20;

const char kNotice[] =
    "This binary is a plugin for Terraform and OpenTofu. It is not meant to be\n"
    "executed directly: name the provider in a configuration's required_providers\n"
    "and run terraform (or tofu), which starts the plugin by itself.\n";

// Ends the process's wait: released by the controller's Shutdown, a signal,
// or the loss of the parent process.
class ShutdownLatch {
 public:
  enum class Reason { None, Shutdown, Signal, ParentGone };

  void Trigger(Reason reason) {
    std::lock_guard<std::mutex> lock(mu_);
    if (reason_ == Reason::None) reason_ = reason;
    cv_.notify_all();
  }
  Reason Wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return reason_ != Reason::None; });
    return reason_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  Reason reason_ = Reason::None;
};

// The latch is released once the reply has gone out, so that stopping the
// server does not have to wait for this very call.
class ControllerService final : public plugin::GRPCController::CallbackService {
  class Reactor : public grpc::ServerUnaryReactor {
   public:
    explicit Reactor(ShutdownLatch* latch) : latch_(latch) { Finish(grpc::Status::OK); }
    void OnDone() override {
      latch_->Trigger(ShutdownLatch::Reason::Shutdown);
      delete this;
    }

   private:
    ShutdownLatch* latch_;
  };

 public:
  explicit ControllerService(ShutdownLatch* latch) : latch_(latch) {}
  grpc::ServerUnaryReactor* Shutdown(grpc::CallbackServerContext*, const plugin::Empty*,
                                     plugin::Empty*) override {
    return new Reactor(latch_);
  }

 private:
  ShutdownLatch* latch_;
};

// The host opens this stream once and only logs what arrives; we send
// nothing and end it when the call is cancelled or the server stops.
class StdioService final : public plugin::GRPCStdio::CallbackService {
  class Reactor : public grpc::ServerWriteReactor<plugin::StdioData> {
   public:
    void OnCancel() override { Finish(grpc::Status::OK); }
    void OnDone() override { delete this; }
  };

 public:
  grpc::ServerWriteReactor<plugin::StdioData>* StreamStdio(grpc::CallbackServerContext*,
                                                           const plugin::Empty*) override {
    return new Reactor();
  }
};

// The hosts never use the broker for providers; the stream stays open until
// the host closes it.
class BrokerService final : public plugin::GRPCBroker::CallbackService {
  class Reactor : public grpc::ServerBidiReactor<plugin::ConnInfo, plugin::ConnInfo> {
   public:
    Reactor() { StartRead(&incoming_); }
    void OnReadDone(bool ok) override {
      if (ok) {
        StartRead(&incoming_);
      } else {
        Finish(grpc::Status::OK);
      }
    }
    void OnDone() override { delete this; }

   private:
    plugin::ConnInfo incoming_;
  };

 public:
  grpc::ServerBidiReactor<plugin::ConnInfo, plugin::ConnInfo>* StartStream(
      grpc::CallbackServerContext*) override {
    return new Reactor();
  }
};

// A cheap look at the armour only: decoding the certificate with OpenSSL 3
// costs milliseconds, and gRPC decodes it again anyway.
bool LooksLikeCertificatePem(std::string_view pem) {
  return pem.find("-----BEGIN CERTIFICATE-----") != std::string_view::npos &&
         pem.find("-----END CERTIFICATE-----") != std::string_view::npos;
}

// Whether nothing listens on 127.0.0.1:port right now.
bool PortLooksFree(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// Start-up failures are written whatever the log level: the host shows the
// plugin's standard error when it exits before the handshake.
void Fail(const std::string& message) {
  std::string line = "[ERROR] plugin start-up failed: " + message + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

// Mutual TLS when the host sent its certificate, plaintext otherwise; the
// handshake's certificate field is filled for the former.
common::Result<std::shared_ptr<grpc::ServerCredentials>> Credentials(const char* clientCert,
                                                                     std::string* certField) {
  if (clientCert == nullptr || *clientCert == '\0') return grpc::InsecureServerCredentials();
  if (!LooksLikeCertificatePem(clientCert)) {
    return common::Error("PLUGIN_CLIENT_CERT does not hold a PEM certificate");
  }
  auto identity = GenerateServerIdentity();
  if (!identity) return identity.error();
  grpc::SslServerCredentialsOptions options(
      GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  options.pem_root_certs = clientCert;
  options.pem_key_cert_pairs.push_back({identity->privateKeyPem, identity->certificatePem});
  std::shared_ptr<grpc::ServerCredentials> credentials = grpc::SslServerCredentials(options);
  // gRPC holds its own copy of the key now.
  OPENSSL_cleanse(identity->privateKeyPem.data(), identity->privateKeyPem.size());
  for (auto& pair : options.pem_key_cert_pairs) {
    OPENSSL_cleanse(pair.private_key.data(), pair.private_key.size());
  }
  *certField = identity->certificateBase64Der;
  return credentials;
}

// Starts a server on a port of the range (any port for {0, 0}).
template <class Start>
std::unique_ptr<grpc::Server> Listen(std::pair<int, int> range, Start start) {
  auto [lo, hi] = range;
  if (lo == 0) return start(0);
  // Start at a random place so that plugins started together rarely meet.
  int span = hi - lo + 1;
  // OpenSSL's generator, not std::random_device: with the C++ runtime linked
  // in, that one would ask for a newer glibc.
  unsigned draw = 0;
  (void)RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw);
  int first = static_cast<int>(draw % static_cast<unsigned>(span));
  for (int i = 0; i < span; ++i) {
    int candidate = lo + (first + i) % span;
    if (!PortLooksFree(candidate)) continue;
    if (auto server = start(candidate)) return server;
  }
  return nullptr;
}

// Waits for SIGTERM or SIGHUP, and watches that the parent still lives. SIGINT,
// which the terminal's Ctrl-C sends to the host and to us alike, asks the work
// in flight to stop as the host's Stop does; the host decides when we exit.
void WatchSignalsAndParent(ShutdownLatch* latch, const std::atomic<bool>* stop,
                           ProviderService* service) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  pid_t parent = getppid();
  while (!stop->load()) {
    timespec timeout{0, 250 * 1000 * 1000};
    int sig = sigtimedwait(&set, nullptr, &timeout);
    if (sig == SIGINT) {
      Log(LogLevel::Info, "interrupt received: stopping the work in flight");
      service->StopWork();
      continue;
    }
    if (sig == SIGTERM || sig == SIGHUP) {
      latch->Trigger(ShutdownLatch::Reason::Signal);
      return;
    }
    if (parent != 1 && getppid() != parent) {
      // The host is gone without ending us: leave no orphan behind.
      latch->Trigger(ShutdownLatch::Reason::ParentGone);
      return;
    }
  }
}

}  // namespace

int NegotiateProtocol(const char* hostVersions) {
  std::vector<int> host;
  if (hostVersions != nullptr) {
    std::string_view s(hostVersions);
    while (!s.empty()) {
      size_t comma = s.find(',');
      std::string_view item = s.substr(0, comma);
      int v = 0;
      auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
      if (ec == std::errc() && ptr == item.data() + item.size()) host.push_back(v);
      if (comma == std::string_view::npos) break;
      s.remove_prefix(comma + 1);
    }
  }
  int best = 0;
  for (int ours : kSupportedProtocols) {
    for (int theirs : host) {
      if (ours == theirs && ours > best) best = ours;
    }
  }
  if (best != 0) return best;
  int lowest = kSupportedProtocols[0];
  for (int ours : kSupportedProtocols) lowest = std::min(lowest, ours);
  return lowest;
}

common::Result<std::pair<int, int>> ParsePortRange(const char* minPort, const char* maxPort) {
  auto parse = [](const char* text, const char* name, int* out) -> common::MaybeError {
    *out = 0;
    if (text == nullptr || *text == '\0') return std::nullopt;
    std::string_view s(text);
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    if (ec != std::errc() || ptr != s.data() + s.size() || *out < 0 || *out > 65535) {
      return common::Error(std::string(name) + " is not a port number: \"" + text + "\"");
    }
    return std::nullopt;
  };
  int lo = 0, hi = 0;
  if (auto e = parse(minPort, "PLUGIN_MIN_PORT", &lo)) return *e;
  if (auto e = parse(maxPort, "PLUGIN_MAX_PORT", &hi)) return *e;
  if (lo == 0 && hi == 0) return std::make_pair(0, 0);
  if (lo == 0) lo = 1;
  if (hi == 0) hi = 65535;
  if (lo > hi) {
    return common::Error("PLUGIN_MIN_PORT (" + std::to_string(lo) +
                         ") is greater than PLUGIN_MAX_PORT (" + std::to_string(hi) + ")");
  }
  return std::make_pair(lo, hi);
}

int Serve(const std::function<ProviderDefinition()>& provider) {
  const char* cookie = std::getenv(kMagicCookieKey);
  if (cookie == nullptr || std::strcmp(cookie, kMagicCookieValue) != 0) {
    (void)!write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
    return 1;
  }

  InitLog(LogLevelFromEnvironment());

  // The terminal's Ctrl-C reaches us too: it never ends the process (the host
  // handles it), the watcher takes it as a stop.
  signal(SIGPIPE, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

  int protocol = NegotiateProtocol(std::getenv("PLUGIN_PROTOCOL_VERSIONS"));
  auto range = ParsePortRange(std::getenv("PLUGIN_MIN_PORT"), std::getenv("PLUGIN_MAX_PORT"));
  if (!range) {
    Fail(range.error().message());
    return 1;
  }

  std::string certField;
  auto credentials = Credentials(std::getenv("PLUGIN_CLIENT_CERT"), &certField);
  if (!credentials) {
    Fail(credentials.error().message());
    return 1;
  }

  ProviderDefinition definition = provider();
  std::vector<std::string> faults = SchemaFaults(definition);
  if (!faults.empty()) {
    std::string all;
    for (const std::string& f : faults) all += (all.empty() ? "" : "; ") + f;
    Fail("the provider's schema is wrong, a fault in the provider: " + all);
    return 1;
  }

  ShutdownLatch latch;
  ProviderService providerService(std::move(definition));
  ControllerService controller(&latch);
  StdioService stdio;
  BrokerService broker;
  grpc::EnableDefaultHealthCheckService(true);

  int port = 0;
  std::unique_ptr<grpc::Server> server =
      Listen(*range, [&](int candidate) -> std::unique_ptr<grpc::Server> {
        grpc::ServerBuilder builder;
        builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
        builder.SetMaxReceiveMessageSize(kMaxMessageBytes);
        builder.SetMaxSendMessageSize(kMaxMessageBytes);
        builder.AddListeningPort("127.0.0.1:" + std::to_string(candidate), *credentials, &port);
        builder.RegisterService(&providerService);
        builder.RegisterService(&controller);
        builder.RegisterService(&stdio);
        builder.RegisterService(&broker);
        auto started = builder.BuildAndStart();
        return started && port != 0 ? std::move(started) : nullptr;
      });
  if (!server) {
    // gRPC says nothing of why; a client certificate it could not load is the likely cause.
    const char* clientCert = std::getenv("PLUGIN_CLIENT_CERT");
    if (clientCert != nullptr && *clientCert != '\0') {
      if (auto bad = CheckCertificatesPem(clientCert)) {
        Fail("PLUGIN_CLIENT_CERT: " + bad->message());
        return 1;
      }
    }
    Fail("no free port to listen on in " + std::to_string(range->first) + ".." +
         std::to_string(range->second));
    return 1;
  }
  server->GetHealthCheckService()->SetServingStatus("plugin", true);

  std::atomic<bool> stopWatching{false};
  std::thread watcher(WatchSignalsAndParent, &latch, &stopWatching, &providerService);

  std::string line = "1|" + std::to_string(protocol) + "|tcp|127.0.0.1:" + std::to_string(port) +
                     "|grpc|" + certField + "\n";
  bool announced =
      write(STDOUT_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // Nothing more may reach standard output.
  int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull >= 0) {
    dup2(devnull, STDOUT_FILENO);
    close(devnull);
  }
  Log(LogLevel::Info, "plugin serving",
      {{"address", "127.0.0.1:" + std::to_string(port)},
       {"protocol", std::to_string(protocol)},
       {"tls", certField.empty() ? "off" : "mutual"}});
  ShutdownLatch::Reason reason = announced ? latch.Wait() : ShutdownLatch::Reason::Shutdown;
  Log(LogLevel::Info, "plugin shutting down");
  // Without the host's Shutdown nobody waits for our answers: end the
  // requests in flight instead of waiting for them.
  if (reason != ShutdownLatch::Reason::Shutdown) providerService.StopWork(/*hostGone=*/true);

  // A hard stop, as the host expects: what is still open (the stdio and
  // broker streams) is cancelled at once. Handlers still running get a short
  // while to return; the process does not wait for them beyond that (Shutdown
  // itself waits for them, so it runs beside the clock).
  std::promise<void> stopped;
  std::thread waiter([&] {
    server->Shutdown(std::chrono::system_clock::now());
    server->Wait();
    stopped.set_value();
  });
  if (stopped.get_future().wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    Log(LogLevel::Warn, "requests still running at exit; leaving without them");
    std::_Exit(announced ? 0 : 1);
  }
  waiter.join();
  stopWatching = true;
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
  return announced ? 0 : 1;
}

}  // namespace tfplugin
