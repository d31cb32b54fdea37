// Starts the provider binary the way Terraform does and connects to it:
// cookie, protocol list, port range, a P-521 client certificate, mTLS.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "plugin.grpc.pb.h"
#include "support/plugin_identity.h"
#include "tfplugin5.grpc.pb.h"

namespace testsupport {

struct Handshake {
  std::string line;
  int core = 0;
  int protocol = 0;
  std::string network;
  std::string address;
  std::string transport;
  std::string certificateBase64;
};

class PluginProcess {
 public:
  struct Options {
    // Extra environment; a value of std::nullopt removes the variable.
    std::map<std::string, std::optional<std::string>> env;
    bool cookie = true;
    bool tls = true;
    std::string protocolVersions = "5,6";
    std::string minPort = "10000";
    std::string maxPort = "25000";
    // Where the plugin's standard error goes; empty: inherited.
    std::string stderrPath;
  };

  // Starts the binary; throws std::runtime_error when no handshake arrives.
  static std::unique_ptr<PluginProcess> Start(Options options);
  static std::unique_ptr<PluginProcess> Start() { return Start(Options{}); }
  ~PluginProcess();

  const Handshake& handshake() const { return handshake_; }
  const ClientIdentity& identity() const { return identity_; }
  int port() const;

  // A channel presenting the client certificate (or another identity), or
  // plaintext when the plugin was started without TLS.
  std::shared_ptr<grpc::Channel> Channel();
  std::shared_ptr<grpc::Channel> ChannelWithIdentity(const std::optional<ClientIdentity>& id);
  std::unique_ptr<tfplugin5::Provider::Stub> Provider();
  std::unique_ptr<plugin::GRPCController::Stub> Controller();

  // Waits for the process to end; returns its exit status, or -1 on timeout
  // (after which it is killed).
  int WaitForExit(int timeoutMs);
  pid_t pid() const { return pid_; }

 private:
  PluginProcess() = default;

  pid_t pid_ = -1;
  bool exited_ = false;
  Handshake handshake_;
  ClientIdentity identity_;
  bool tls_ = true;
};

// Runs the binary with the given environment only, capturing its output.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};
RunResult RunBinary(const std::vector<std::string>& env, int timeoutMs);

}  // namespace testsupport
