// The API connection to a Korvia2 server (REST API v1), its request engine and
// the get, create and delete operations for the six object kinds.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/json.h"
#include "apiclient/records.h"
#include "apiclient/redact.h"
#include "common/result.h"

namespace apiclient {

// The envelope of one reply.
struct APIResult {
  double Error = 0;         // "error"
  std::string ErrorString;  // set from Status (or the missing code) after decoding
  std::string Status;       // "Status", else the HTTP status text, e.g. "404 Not Found"
  int64_t Code = 0;         // "Code", else the HTTP status code
  json::Value Results;      // "results"; null = absent
};

// Decodes a reply body: its first JSON value must be an object or null. Code and Status
// are completed from the status line when the JSON leaves them 0 or empty.
common::Result<APIResult> DecodeAPIResult(std::string_view body, int64_t statusCode,
                                          std::string_view statusText);

class HTTPClient;

// What one exchange did, for a log: never a header, a body or the base URL.
struct RequestRecord {
  std::string_view method;
  std::string_view path;  // as given to NewAPIRequest; empty for the probe
  int64_t status = 0;     // 0 when no reply came
  double milliseconds = 0;
};
using RequestObserver = std::function<void(const RequestRecord&)>;

using StringMap = std::map<std::string, std::string>;

// Get and create operations return std::vector: an absent list of records and an empty
// one mean the same to callers, so both are returned as an empty vector.
class Server {
 public:
  Server(std::string username, std::string password, std::string baseURL, bool allowUnverifiedSSL);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string Username;
  const std::string Password;
  const std::string BaseURL;
  const bool AllowUnverifiedSSL;

  // Sends one GET to BaseURL; any reply, whatever its status, counts as success.
  common::MaybeError Connect();

  // Sends method BaseURL+path with the body (empty: no content). Any HTTP status gives
  // an envelope; an error means no usable reply (not sent, not reached, not JSON).
  common::Result<APIResult> NewAPIRequest(std::string_view method, std::string_view path,
                                          std::string_view body);

  common::Result<std::vector<HostStruct>> GetHost(const std::string& hostname);
  common::Result<std::vector<HostStruct>> CreateHost(
      const std::string& hostname, const std::string& address, const std::string& checkCommand,
      const StringMap& variables, const StringList& templates, const StringList& groups);
  common::MaybeError DeleteHost(const std::string& hostname);

  // At most one record; two or more fail with "found more than one matching hostgroup".
  common::Result<std::vector<HostgroupStruct>> GetHostgroup(const std::string& name);
  common::Result<std::vector<HostgroupStruct>> CreateHostgroup(const std::string& name,
                                                               const std::string& displayName);
  common::MaybeError DeleteHostgroup(const std::string& name);

  common::Result<std::vector<ServiceStruct>> GetService(const std::string& serviceName,
                                                        const std::string& hostname);
  common::Result<std::vector<ServiceStruct>> CreateService(const std::string& serviceName,
                                                           const std::string& hostname,
                                                           const std::string& checkCommand,
                                                           const StringMap& variables,
                                                           const StringList& templates);
  common::MaybeError DeleteService(const std::string& serviceName, const std::string& hostname);

  common::Result<std::vector<CheckcommandStruct>> GetCheckcommand(const std::string& name);
  common::Result<std::vector<CheckcommandStruct>> CreateCheckcommand(const std::string& name,
                                                                     const std::string& command,
                                                                     const StringMap& arguments);
  common::MaybeError DeleteCheckcommand(const std::string& name);

  // The name arrives composed by the caller; the host name is not sent.
  common::Result<std::vector<NotificationStruct>> GetNotification(const std::string& name);
  common::Result<std::vector<NotificationStruct>> CreateNotification(
      const std::string& name, const std::string& hostname, const std::string& command,
      const std::string& servicename, int64_t interval, const StringList& users,
      const StringMap& variables, const StringList& templates);
  common::MaybeError DeleteNotification(const std::string& name);

  common::Result<std::vector<UserStruct>> GetUser(const std::string& name);
  common::Result<std::vector<UserStruct>> CreateUser(const std::string& name,
                                                     const std::string& email);
  common::MaybeError DeleteUser(const std::string& name);

  // The objects of a collection ("hosts", "services", ...) as the server's
  // result entries: all of them, or those that the server's `filter`
  // expression selects. A 404 without results (nothing matched, or the
  // server could not parse the filter) gives an empty list.
  common::Result<std::vector<json::Value>> ListObjects(std::string_view collection,
                                                       std::string_view filter);
  // The names of those objects, in the server's order.
  common::Result<std::vector<std::string>> ListObjectNames(std::string_view collection,
                                                           std::string_view filter);

  // The result entries of GET /objects/<collection>/<name> (the name encoded
  // as one path segment) as the server sent them, with every attribute. A 404
  // without results gives an empty list.
  common::Result<std::vector<json::Value>> GetObjectEntries(std::string_view collection,
                                                            std::string_view name);

  // The error with the password, and the credentials as they are sent,
  // masked: no error that leaves the client carries them, whatever the
  // server or a URL echoed.
  common::Error WithoutSecrets(const common::Error& error) const;

  // Ends the exchanges in flight within about a second, and fails every later
  // one at once: for a provider asked to stop.
  void Abort();

  // Called after every exchange; set before the connection is shared.
  void SetRequestObserver(RequestObserver observer) { observer_ = std::move(observer); }

  // Tests only: lower the 60 s exchange limit.
  void SetRequestTimeoutForTesting(std::chrono::milliseconds limit);
  // Tests only: whether a client of a request is held.
  bool HasHTTPClientForTesting() const;

 private:
  std::shared_ptr<HTTPClient> NewHTTPClient();
  void StoreHTTPClient(std::shared_ptr<HTTPClient> client);

  void Observe(std::string_view method, std::string_view path, int64_t status,
               std::chrono::steady_clock::time_point start) const;

  const std::string credentials_;  // base64 of user:password, as sent
  std::atomic<int64_t> timeoutMs_{60000};
  std::atomic<bool> aborted_{false};
  RequestObserver observer_;

  mutable std::mutex httpClientMutex_;
  std::shared_ptr<HTTPClient> httpClient;  // the client of the latest request
};

std::shared_ptr<Server> New(std::string username, std::string password, std::string baseURL,
                            bool allowUnverifiedSSL);

}  // namespace apiclient
