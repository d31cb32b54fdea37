// Test fixture: runs tests/fake_server/fake_korvia2.py as a child process and
// drives it through its control port.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct LoggedRequest {
  std::string method;
  std::string path;                                          // with query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
  bool tlsResumed = false;  // the connection resumed an earlier TLS session
  int clientPort = 0;       // the client's end of the connection
  // The CN of the client certificate, when the cluster's CA signed it.
  std::string clientCN;
  // First header with this name (case-insensitive), or "" if none; count of headers with the name.
  std::string header(std::string_view name) const;
  int headerCount(std::string_view name) const;
};

class FakeServer {
 public:
  struct Options {
    std::string user = "root";
    std::string password = "secret";
    bool floatNumbers = false;
    bool noTLSResumption = false;  // the server refuses to resume TLS sessions
    bool smallRecords = false;     // replies in 1 KiB TLS records, Nagle's algorithm on
    // The cluster's CA (PEM files): it signs the server's certificate, for
    // `tlsNames`, and client certificates it signed log in.
    std::string caCertPath;
    std::string caKeyPath;
    std::vector<std::string> tlsNames;
  };

  static std::unique_ptr<FakeServer> Start(
      Options options);  // throws std::runtime_error on failure
  static std::unique_ptr<FakeServer> Start() { return Start(Options{}); }
  ~FakeServer();  // stops the process (SIGTERM, wait; SIGKILL after 2 s)

  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string baseURL() const;  // https://127.0.0.1:PORT/v1
  std::string rootURL() const;  // https://127.0.0.1:PORT
  int port() const;
  std::string certPath() const;
  const Options& options() const;

  // Control calls; each throws std::runtime_error when the control port fails.
  std::vector<LoggedRequest> requests();
  void clearRequests();
  void addFault(const std::string& ruleJson);  // raw JSON object text
  void clearFaults();
  void plantObject(const std::string& kind, const std::string& name, const std::string& attrsJson);
  void patchObject(const std::string& kind, const std::string& name, const std::string& attrsJson);
  void removeObject(const std::string& kind, const std::string& name);
  // A template of the kind, as the server's configuration files hold them,
  // setting `attrsJson` in the objects that import it.
  void plantTemplate(const std::string& kind, const std::string& name,
                     const std::string& attrsJson = "{}");
  std::string objectsJson();
  // The server's model: {"kinds": {collection: type}, "attrs": {collection: [keys]},
  // "node": {"zones": zone, "endpoints": endpoint}} (the node's own ones).
  std::string modelJson();
  void setFloatNumbers(bool on);
  // Attributes that updates refuse to set, as a JSON list of names.
  void setFrozenAttrs(const std::string& namesJson);
  // Creates refused as the real server refuses them: names of no object or
  // template, no check command, a notification without users.
  void setValidateReferences(bool on);
  void reset();
  // Closes the kept connections that wait for their next request; returns how many.
  int closeKept();
  // Off: every reply closes its connection, as when the client asks for it.
  void setKeepAlive(bool on);
  // A kept connection that waited longer than `seconds` for its next request
  // is given up: that request is dropped unread and its connection reset.
  void setKeepAliveTimeout(double seconds);

 private:
  FakeServer() = default;
  // Returns the reply body; throws unless the status is 2xx.
  std::string control(const std::string& method, const std::string& path,
                      const std::string& body = "");

  Options options_;
  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int port_ = 0;
  std::string baseURL_, rootURL_, controlURL_, certPath_;
};

// A loopback TCP port on which nothing listens (for connection-refused tests).
int UnusedLoopbackPort();

}  // namespace testsupport
