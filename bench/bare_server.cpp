// The floor: the least a plugin server on this gRPC stack does. It makes a
// P-256 server certificate, listens on 127.0.0.1 with mutual TLS against the
// client certificate in PLUGIN_CLIENT_CERT, prints the handshake line and
// serves an empty schema, an empty configure and the controller's Shutdown.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <grpcpp/grpcpp.h>

#include "plugin.grpc.pb.h"
#include "tfplugin/tls.h"
#include "tfplugin5.grpc.pb.h"

namespace {

// Runs one gRPC server until its client asks it to stop. main takes the client certificate from
// the environment, makes its own identity, binds a port and writes that port and its certificate
// to stdout, which is how the client learns where to connect. It then blocks on a Latch, which the
// Shutdown handler sets from a gRPC thread, so the server is stopped by main and not by a handler.
struct Latch {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  void Trigger() {
    std::lock_guard<std::mutex> lock(mu);
    done = true;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mu);
    // The predicate covers spurious wakeups and a Trigger that came before Wait: done is already
    // true then and Wait returns at once.
    cv.wait(lock, [&] { return done; });
  }
};

class Provider final : public tfplugin5::Provider::Service {
  grpc::Status GetSchema(grpc::ServerContext*, const tfplugin5::GetProviderSchema::Request*,
                         tfplugin5::GetProviderSchema::Response* out) override {
    // The mutable_ calls mark both messages as present, so the client gets a provider schema with
    // an empty block instead of none.
    out->mutable_provider()->mutable_block();
    return grpc::Status::OK;
  }
  grpc::Status PrepareProviderConfig(grpc::ServerContext*,
                                     const tfplugin5::PrepareProviderConfig::Request* in,
                                     tfplugin5::PrepareProviderConfig::Response* out) override {
    *out->mutable_prepared_config() = in->config();
    return grpc::Status::OK;
  }
  grpc::Status Configure(grpc::ServerContext*, const tfplugin5::Configure::Request*,
                         tfplugin5::Configure::Response*) override {
    return grpc::Status::OK;
  }
};

class Controller final : public plugin::GRPCController::Service {
 public:
  explicit Controller(Latch* latch) : latch_(latch) {}
  grpc::Status Shutdown(grpc::ServerContext*, const plugin::Empty*, plugin::Empty*) override {
    latch_->Trigger();
    return grpc::Status::OK;
  }

 private:
  Latch* latch_;
};

}  // namespace

int main() {
  const char* clientCert = std::getenv("PLUGIN_CLIENT_CERT");
  if (clientCert == nullptr || *clientCert == '\0') {
    std::fprintf(stderr, "bare_server: PLUGIN_CLIENT_CERT is not set\n");
    return 1;
  }
  auto identity = tfplugin::GenerateServerIdentity();
  if (!identity) {
    std::fprintf(stderr, "bare_server: %s\n", identity.error().message().c_str());
    return 1;
  }
  grpc::SslServerCredentialsOptions options(
      GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
  // The client's own certificate is the only root, so a client with an unrelated certificate fails
  // the TLS handshake.
  options.pem_root_certs = clientCert;
  options.pem_key_cert_pairs.push_back({identity->privateKeyPem, identity->certificatePem});

  Latch latch;
  Provider provider;
  Controller controller(&latch);
  int port = 0;
  grpc::ServerBuilder builder;
  // Port 0 lets the kernel pick a free port. BuildAndStart fills in port, so it is valid only
  // after that call.
  builder.AddListeningPort("127.0.0.1:0", grpc::SslServerCredentials(options), &port);
  builder.RegisterService(&provider);
  builder.RegisterService(&controller);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || port == 0) {
    std::fprintf(stderr, "bare_server: cannot listen\n");
    return 1;
  }
  std::string line = "1|5|tcp|127.0.0.1:" + std::to_string(port) + "|grpc|" +
                     identity->certificateBase64Der + "\n";
  // write bypasses stdio, whose buffer could hold the line back on a pipe while main blocks in
  // Wait.
  if (write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
  latch.Wait();
  server->Shutdown(std::chrono::system_clock::now());
  server->Wait();
  return 0;
}
