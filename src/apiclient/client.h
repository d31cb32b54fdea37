// The API connection to a Korvia2 server (REST API v1), its request engine and
// the generic operations on the objects of every kind.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/connection_pool.h"
#include "apiclient/json.h"
#include "apiclient/records.h"
#include "apiclient/redact.h"
#include "apiclient/tls_settings.h"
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
// With `results`, the elements of the reply's results arrays go to it as they are
// parsed, and Results holds the array without them.
common::Result<APIResult> DecodeAPIResult(std::string_view body, int64_t statusCode,
                                          std::string_view statusText,
                                          json::ItemSink* results = nullptr);

class HTTPClient;
class TLSSessionCache;
struct HTTPReply;
class ReadBatcher;
struct ReadBatchLimits;
enum class BodyMode;

// A reply whose body is no JSON envelope (a file, a log), as it came.
struct TextReply {
  int64_t Code = 0;
  std::string Status;  // the HTTP status text, e.g. "404 Not Found"
  std::string Body;
};

// What one exchange did, for a log: never a header, a body or the base URL.
struct RequestRecord {
  std::string_view method;
  std::string_view path;  // as given to NewAPIRequest; empty for the probe
  int64_t status = 0;     // 0 when no reply came
  double milliseconds = 0;
  int attempt = 1;  // above 1 for a retry of a request that reached no server
  // The base URL of the master that was asked, when failover URLs are set;
  // empty otherwise.
  std::string_view master;
};

// The largest reply body accepted: a listing of every host of a large server
// (about 100 000 objects of 1.5 to 2 KB of JSON each) fits with room to spare.
inline constexpr size_t kReplyLimitBytes = size_t{256} << 20;

// Pauses before the retries of a request that reached no server (connection refused,
// no route): nothing was sent, so any method may be sent again.
inline constexpr std::chrono::milliseconds kConnectRetryDelays[] = {
    std::chrono::milliseconds(250), std::chrono::milliseconds(750),
    std::chrono::milliseconds(2000)};
using RequestObserver = std::function<void(const RequestRecord&)>;

// The configure step's probe of each master, when failover URLs are set: the
// connection (TCP and TLS) within 5 s and the head of the reply within 10 s
// of the start, so that a master that accepts connections and never answers
// delays a start by seconds, not by the 60 s limit of a request; then the
// next master is probed. A master answers the probe within milliseconds.
inline constexpr std::chrono::milliseconds kProbeConnectLimit{5000};
inline constexpr std::chrono::milliseconds kProbeReplyLimit{10000};

// Pauses between the reads that look for a write on a master other than the
// one it was sent to: a change reaches the other masters within a second or
// two, so the reads span three seconds.
inline constexpr std::chrono::milliseconds kReplicationWaits[] = {std::chrono::milliseconds(500),
                                                                  std::chrono::milliseconds(1000),
                                                                  std::chrono::milliseconds(1500)};

using StringMap = std::map<std::string, std::string>;

// What POST /actions/schedule-downtime is asked to schedule: a downtime of
// the host `HostName`, or of its service `ServiceName` when that is not empty.
struct DowntimeRequest {
  std::string HostName;
  std::string ServiceName;
  bool AllServices = false;  // the host's services get downtimes of their own
  std::string Author;
  std::string Comment;
  double StartTime = 0;  // Unix seconds
  double EndTime = 0;
  bool Fixed = true;
  int64_t Duration = 0;      // seconds; sent for a flexible downtime only
  std::string ChildOptions;  // sent when not empty
};

// The JSON body of that request. The filter names exactly the host (and the
// service), each as a filter string literal.
std::string DowntimeRequestBody(const DowntimeRequest& request);

// What a get of one object answered: its results as sent (null when absent),
// with the reply's code and status; `refusal` is the server's refusal when
// the code is neither 200 nor a 404 without results.
struct ObjectReply {
  json::Value results;
  int64_t Code = 0;
  std::string Status;
  std::optional<common::Error> refusal;

  // Whether the results hold no entry.
  bool empty() const {
    return results.isNull() || (results.isArray() && results.asArray().empty());
  }
};

class Server {
 public:
  // `failoverURLs` are the base URLs of further masters of the same cluster,
  // in the order in which they are tried after `baseURL`.
  Server(std::string username, std::string password, std::string baseURL, bool allowUnverifiedSSL,
         std::vector<std::string> failoverURLs = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string Username;
  const std::string Password;
  const std::string BaseURL;
  const bool AllowUnverifiedSSL;

  // The base URL of the master that requests go to: BaseURL until one did
  // not answer and another did.
  const std::string& MasterInUse() const { return masters_[master_.load()]; }
  // A number that changes whenever requests move to another master.
  size_t MasterMoves() const { return moves_.load(); }
  bool HasFailover() const { return masters_.size() > 1; }

  // Waits `delay` unless the work is asked to end; false when it is.
  bool Wait(std::chrono::milliseconds delay) const { return Pause(delay); }

  // Sends one GET to the master in use, then to each further master in
  // order until one answers, and stays with that one; any reply, whatever its
  // status, counts as success. With failover URLs each master is given the
  // probe's limits above; without them the probe has the 60 s of a request.
  // `status`, when given, receives the reply's HTTP status code (0 without one).
  common::MaybeError Connect(int64_t* status = nullptr);

  // Sends method BaseURL+path with the body (empty: no content). Any HTTP status gives
  // an envelope; an error means no usable reply (not sent, not reached, not JSON).
  // With `results`, the results are handed to it as DecodeAPIResult does.
  common::Result<APIResult> NewAPIRequest(std::string_view method, std::string_view path,
                                          std::string_view body, json::ItemSink* results = nullptr);

  // Runtime downtimes. A schedule returns the downtime's generated name; a
  // reply without one (HTTP 500 with no results: the filter matched nothing)
  // is an error naming the host or service.
  common::Result<std::string> ScheduleDowntime(const DowntimeRequest& request);
  // The get of a downtime by its generated name, as GetObject answers; a
  // downtime that is gone gives no results and the code 404.
  common::Result<ObjectReply> GetDowntime(const std::string& name);
  // A downtime that is gone already counts as removed.
  common::MaybeError RemoveDowntime(const std::string& name);
  // The names of the downtimes that `request` describes (its host and
  // service, window, author, comment, fixed, and a flexible one's duration),
  // those a downtime of the host made for its services left out: what a
  // schedule whose reply never came may have made. One listing of the
  // host's downtimes.
  common::Result<std::vector<std::string>> FindDowntimes(const DowntimeRequest& request);

  // The generic operations on the object `name` of `collection`, for every
  // kind; `what` names the name in its refusal ("host group name"). The get
  // gives the result entries whatever the code (see ObjectReply); the create
  // PUTs `body` and, when the code is 200, reads back with `readBack`, again
  // after the replication waits while a read of another master finds
  // nothing, its error marked partial; the update POSTs {"attrs": attrs} (no error exactly when
  // every result's code is 200; the server applies attributes in order up to the first it refuses,
  // so a refused update may be partial); the delete asks for the cascade when `cascade` is set.
  common::Result<ObjectReply> GetObject(std::string_view collection, std::string_view what,
                                        const std::string& name);
  common::Result<ObjectReply> CreateObject(
      std::string_view collection, std::string_view what, const std::string& name,
      const std::string& body, const std::function<common::Result<ObjectReply>()>& readBack);
  common::MaybeError UpdateObject(std::string_view collection, std::string_view what,
                                  const std::string& name, const json::Value::Object& attrs);
  common::MaybeError DeleteObject(std::string_view collection, std::string_view what,
                                  const std::string& name, bool cascade);

  // The objects of a collection ("hosts", "services", ...) as the server's
  // result entries: all of them, or those that the server's `filter`
  // expression selects. A filter that matches nothing gives an empty list; a
  // 404 (the server could not use the filter) an error that names it. With
  // `attrs`, each entry's "attrs" holds only those attributes (the server's
  // `attrs` parameters), which keeps the reply small; its "name" stays.
  common::Result<std::vector<json::Value>> ListObjects(std::string_view collection,
                                                       std::string_view filter,
                                                       const std::vector<std::string>& attrs = {});
  // The names of those objects, in the server's order.
  common::Result<std::vector<std::string>> ListObjectNames(std::string_view collection,
                                                           std::string_view filter);

  // Sends GET BaseURL+path asking for any content rather than JSON, as the
  // server's file reads require, and gives the reply whatever its status; an
  // error means no reply. Nothing of the body is parsed.
  common::Result<TextReply> GetText(std::string_view path);

  // The result entries of GET /objects/<collection>/<name> (the name encoded
  // as one path segment) as the server sent them, with every attribute, or
  // with `attrs` only those. A 404 without results gives an empty list.
  common::Result<std::vector<json::Value>> GetObjectEntries(
      std::string_view collection, std::string_view name,
      const std::vector<std::string>& attrs = {});
  // GetObject and GetObjectEntries, for reads that may share a request: one
  // that comes while other reads of the collection wait is answered, with
  // them, from one listing of the collection (see ReadBatcher), with what
  // its own GET would have given; one alone is sent as that GET.
  common::Result<ObjectReply> ReadObject(std::string_view collection, std::string_view what,
                                         const std::string& name);
  common::Result<std::vector<json::Value>> ReadObjectEntries(
      std::string_view collection, const std::string& name,
      const std::vector<std::string>& attrs = {});
  // Off: ReadObject and ReadObjectEntries send every read alone.
  void BatchReads(bool on);

  // The result entries of GET /templates/<collection>/<name>: the template of
  // that name, or an empty list when the server has none (404).
  common::Result<std::vector<json::Value>> GetTemplateEntries(std::string_view collection,
                                                              std::string_view name);
  // The result entries of GET /templates/<collection>: every template of the
  // kind, none when the server has none (404).
  common::Result<std::vector<json::Value>> ListTemplateEntries(std::string_view collection);

  // For errors that quote the server: the password, and the credentials as
  // they are sent, masked wherever they stand on their own (see Mask), so
  // that whatever the server echoed leaves the client without them.
  common::Error WithoutSecrets(const common::Error& error) const;
  // For errors about the base URL, ours and the HTTPS client's, which show
  // the URL without its user part: the credentials masked, and a password
  // (the setting's or the URL's own) only where the URL holds it outside its
  // user part, as a malformed one may. Other text stays as it is.
  common::Error WithoutURLSecrets(const common::Error& error) const;
  // `text` from the server with the secrets masked, as WithoutSecrets does.
  std::string MaskSecrets(std::string text) const;

  // Ends the exchanges in flight within about a second, and fails every later
  // one at once: for a provider whose host is gone.
  void Abort();

  // For a provider asked to stop: no request starts any more and a get in flight
  // ends within about a second, while a create or delete already sent runs to its
  // reply, so that its outcome is known.
  void Stop();

  // Called after every exchange; set before the connection is shared.
  void SetRequestObserver(RequestObserver observer) { observer_ = std::move(observer); }

  // Requests share up to `poolSize` kept-alive connections instead of opening
  // one each, none idle for longer than `idleLimit`; set before the
  // connection is shared. A request whose kept connection closed before any
  // reply closes the idle ones too, and its error says so
  // (common::Error::keptConnectionClosed).
  void ReuseConnections(size_t poolSize,
                        std::chrono::milliseconds idleLimit = ConnectionPool::kIdleLimit);
  bool ReusesConnections() const { return pool_ != nullptr; }

  // Verifies the server and presents a client certificate as `settings` say;
  // set before the connection is shared.
  void UseTLS(TLSSettings settings);

  // Tests only: lower the 60 s exchange limit.
  void SetRequestTimeoutForTesting(std::chrono::milliseconds limit);
  // Tests only: lower the probe's limits of a master when failover URLs are set.
  void SetProbeLimitsForTesting(std::chrono::milliseconds connect,
                                std::chrono::milliseconds reply) {
    probeConnectMs_.store(connect.count());
    probeReplyMs_.store(reply.count());
  }
  // Tests only: the pauses before retries of a request that reached no server.
  void SetConnectRetryDelaysForTesting(std::vector<std::chrono::milliseconds> delays) {
    retryDelays_ = std::move(delays);
  }
  // Tests only: lower the reply limit.
  void SetReplyLimitForTesting(size_t bytes) { replyLimit_.store(bytes); }
  // Tests only: the limits of the batching of reads.
  void SetReadBatchLimitsForTesting(const ReadBatchLimits& limits);
  // Tests only: whether a client of a request is held.
  bool HasHTTPClientForTesting() const;

 private:
  // With `probe` the client has the probe's limits (see kProbeReplyLimit).
  std::shared_ptr<HTTPClient> NewHTTPClient(bool abortOnStop, bool probe);
  // Takes back the client of a finished request, when connections are kept.
  void ReturnHTTPClient(std::shared_ptr<HTTPClient> client);
  // One exchange with the master in use, moved on to the next masters while
  // none was reached (and, for a get, while none answered).
  common::Result<HTTPReply> Exchange(std::string_view method, std::string_view path,
                                     std::string_view body, BodyMode mode, bool probe = false);
  // One exchange with master `m`, sent again after a pause while no
  // connection could be made. `reached` tells whether the request got there.
  common::Result<HTTPReply> ExchangeWith(size_t m, std::string_view method, std::string_view path,
                                         std::string_view body, BodyMode mode, bool probe,
                                         bool& reached);
  void UseMaster(size_t m);
  // The name master `m`'s certificate must carry, when it is not its URL's host.
  std::string_view ServerName(size_t m) const;
  // `error` with the detail that the TLS settings give a failed verification.
  common::Error Explained(const common::Error& error, const std::optional<VerifyFailure>& failure,
                          size_t m) const;
  // Waits `delay` unless the work is asked to end; false when it is.
  bool Pause(std::chrono::milliseconds delay) const;
  void StoreHTTPClient(std::shared_ptr<HTTPClient> client);

  void Observe(std::string_view method, std::string_view path, int64_t status,
               std::chrono::steady_clock::time_point start, int attempt, size_t m) const;

  const std::string credentials_;  // base64 of user:password, as sent
  std::atomic<int64_t> timeoutMs_{60000};
  std::atomic<int64_t> probeConnectMs_{kProbeConnectLimit.count()};
  std::atomic<int64_t> probeReplyMs_{kProbeReplyLimit.count()};
  std::atomic<bool> aborted_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<size_t> replyLimit_{kReplyLimitBytes};
  std::vector<std::chrono::milliseconds> retryDelays_{std::begin(kConnectRetryDelays),
                                                      std::end(kConnectRetryDelays)};
  RequestObserver observer_;

  const std::vector<std::string> masters_;  // BaseURL, then the failover URLs
  std::atomic<size_t> master_{0};           // index of the master in use
  std::atomic<size_t> moves_{0};
  std::vector<std::string> mastersShown_;  // the same, as logs may show them

  // The TLS sessions the requests share, made with the first request.
  std::once_flag sessionsOnce_;
  std::shared_ptr<TLSSessionCache> sessions_;

  // What the requests' handshakes use beyond the defaults; null: nothing.
  std::shared_ptr<const TLSSettings> tls_;

  // The kept connections, when requests reuse them; null otherwise.
  std::unique_ptr<ConnectionPool> pool_;

  // The reads that wait to be answered together.
  std::unique_ptr<ReadBatcher> batcher_;

  mutable std::mutex httpClientMutex_;
  std::shared_ptr<HTTPClient> httpClient;  // the client of the latest request
};

std::shared_ptr<Server> New(std::string username, std::string password, std::string baseURL,
                            bool allowUnverifiedSSL, std::vector<std::string> failoverURLs = {});

}  // namespace apiclient
