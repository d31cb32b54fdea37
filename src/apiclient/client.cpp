/*
 * Sends requests to one or more masters over HTTP and turns each reply into an APIResult envelope.
 * NewAPIRequest, GetText and Connect go through Exchange, which picks the master, and
 * ExchangeWith, which retries on that master with a client from NewHTTPClient. The reply body is
 * then parsed into a tree, its results are moved out and the rest is bound to the envelope.
 * Requests on several threads share the atomic stop and abort flags, the index of the master in
 * use and the optional connection pool. Error texts pass through the masking helpers before they
 * leave NewAPIRequest, GetText or Connect.
 */
#include "apiclient/client.h"
#include "apiclient/connection_pool.h"
#include "apiclient/http_client.h"
#include "apiclient/path.h"
#include "apiclient/read_batcher.h"
#include "apiclient/redact.h"
#include "apiclient/tls_session_cache.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

namespace apiclient {

using json::Field;

// Maps the reply's keys to the members they fill. TakeResults and IsResultsKey look up "results"
// in this table as well, so a change of that key has to be made in all three.
template <>
struct json::Fields<APIResult> {
  static constexpr std::string_view kName = "APIResult";
  static constexpr std::tuple kMembers{
      Field{"error", &APIResult::Error},     Field{"ErrorString", &APIResult::ErrorString},
      Field{"Status", &APIResult::Status},   Field{"Code", &APIResult::Code},
      Field{"results", &APIResult::Results},
  };
};

namespace {

common::Result<APIResult> BindAPIResult(const json::Node& tree, int64_t statusCode,
                                        std::string_view statusText) {
  APIResult result;
  if (auto err = json::BindObject(tree, result)) return *err;
  // An explicit code of 0 in the JSON counts as missing too: with HTTP status 404 the envelope's
  // Code becomes 404.
  if (result.Code == 0) result.Code = statusCode;
  if (result.Status.empty()) result.Status = std::string(statusText);
  return result;
}

// Moves out of an envelope's tree the entry that binding would give to Results (the
// last whose key names it), so that the bulk of a reply is converted once, not copied.
json::Node TakeResults(json::Node& tree) {
  json::Node taken;
  if (tree.kind != json::Node::Kind::kObject) return taken;
  const std::optional<size_t> results = json::internal::FindMember<APIResult>("results");
  for (auto& [key, value] : tree.entries) {
    if (json::internal::FindMember<APIResult>(key) != results) continue;
    taken = std::move(value);
    // Leaves a null in place of the moved-from node, so that the later binding of the tree meets a
    // well-defined value. With duplicate keys each match is blanked and `taken` ends up with the
    // last one.
    value = json::Node();
  }
  return taken;
}

// Overwrites whatever the JSON held under "ErrorString". Code is 0 here only when both the JSON
// and the HTTP status gave 0; otherwise the text is the status, e.g. "404 Not Found". Call it
// after Code and Status are final.
void SetErrorString(APIResult& result) {
  result.ErrorString = result.Code == 0 ? "Did not get a response code." : result.Status;
}

// Compares member positions rather than spellings, so that the parser streams exactly those
// entries that binding would have put into Results.
bool IsResultsKey(std::string_view key) {
  return json::internal::FindMember<APIResult>(key) ==
         json::internal::FindMember<APIResult>("results");
}

common::Result<json::Node> ParseReply(std::string_view body, json::ItemSink* results) {
  return results == nullptr ? json::ParseFirst(body)
                            : json::ParseFirst(body, &IsResultsKey, *results);
}

// The envelope of a parsed reply; its Results converted once, not copied.
common::Result<APIResult> Envelope(json::Node tree, int64_t statusCode,
                                   std::string_view statusText) {
  // The results have to leave the tree before it is bound, or binding would convert them as well.
  json::Node results = TakeResults(tree);
  common::Result<APIResult> result = BindAPIResult(tree, statusCode, statusText);
  // Frees what remains of the tree before the results are converted, so that the two are not held
  // in memory together.
  tree = json::Node();
  if (result) result->Results = json::ToValue(std::move(results));
  return result;
}

}  // namespace

common::Result<APIResult> DecodeAPIResult(std::string_view body, int64_t statusCode,
                                          std::string_view statusText, json::ItemSink* results) {
  common::Result<json::Node> tree = ParseReply(body, results);
  if (!tree) return tree.error();
  // NewAPIRequest runs these same steps itself instead of calling this function, because it masks
  // texts between them. A change to the sequence belongs in both.
  common::Result<APIResult> result = Envelope(std::move(*tree), statusCode, statusText);
  if (result) SetErrorString(*result);
  return result;
}

namespace {

constexpr int64_t kDefaultTimeoutMs = 60000;

// "GET" -> "Get", as errors name the operation.
std::string OperationName(std::string_view method) {
  std::string op(method);
  for (size_t i = 1; i < op.size(); ++i) {
    if (op[i] >= 'A' && op[i] <= 'Z') op[i] = static_cast<char>(op[i] - 'A' + 'a');
  }
  return op;
}

}  // namespace

namespace {

std::vector<std::string> Masters(const std::string& baseURL,
                                 std::vector<std::string> failoverURLs) {
  // The base URL takes index 0, which is where master_ starts; the indexes of mastersShown_ and of
  // the TLS server names follow this order.
  failoverURLs.insert(failoverURLs.begin(), baseURL);
  return failoverURLs;
}

}  // namespace

// The credentials and the list of masters are built from the members, not from the parameters,
// which have been moved from by then. This relies on Username, Password and BaseURL being declared
// before credentials_ and masters_ in the class.
Server::Server(std::string username, std::string password, std::string baseURL,
               bool allowUnverifiedSSL, std::vector<std::string> failoverURLs)
    : Username(std::move(username)),
      Password(std::move(password)),
      BaseURL(std::move(baseURL)),
      AllowUnverifiedSSL(allowUnverifiedSSL),
      credentials_(Base64(Username + ":" + Password)),
      timeoutMs_(kDefaultTimeoutMs),
      masters_(Masters(BaseURL, std::move(failoverURLs))),
      batcher_(std::make_unique<ReadBatcher>(*this)) {
  for (const std::string& url : masters_) mastersShown_.push_back(Redact(url, Password));
}

// Defined here because the header only forward-declares ReadBatcher, and destroying the unique_ptr
// to it needs the complete type.
Server::~Server() = default;

std::shared_ptr<Server> New(std::string username, std::string password, std::string baseURL,
                            bool allowUnverifiedSSL, std::vector<std::string> failoverURLs) {
  return std::make_shared<Server>(std::move(username), std::move(password), std::move(baseURL),
                                  allowUnverifiedSSL, std::move(failoverURLs));
}

std::shared_ptr<HTTPClient> Server::NewHTTPClient(bool abortOnStop, bool probe) {
  // Concurrent first requests create the session cache once. If Curl() fails, sessions_ stays null
  // and is not tried again, and clients are made without a cache.
  std::call_once(sessionsOnce_, [this] {
    if (auto api = Curl()) sessions_ = TLSSessionCache::New(**api);
  });
  // Only a request that may be cut short by Stop gets the stop flag; a write gets null, so that it
  // runs on to its reply.
  const std::atomic<bool>* stopped = abortOnStop ? &stopped_ : nullptr;
  int64_t timeoutMs = probe ? probeReplyMs_.load() : timeoutMs_.load();
  int64_t connectMs = probe ? probeConnectMs_.load() : 0;
  std::shared_ptr<HTTPClient> client = pool_ ? pool_->Take() : nullptr;
  if (client) {
    // A kept client still carries the settings of its previous request, so the stop flag and all
    // limits are set anew. Without this a write could inherit a get's stop flag, or a normal
    // request the probe's short limits.
    client->Rearm(stopped, timeoutMs, replyLimit_.load(), connectMs);
  } else {
    client = std::make_shared<HTTPClient>(AllowUnverifiedSSL, timeoutMs, &aborted_, stopped,
                                          replyLimit_.load(), sessions_, pool_ != nullptr,
                                          connectMs, tls_);
  }
  StoreHTTPClient(client);
  return client;
}

void Server::ReturnHTTPClient(std::shared_ptr<HTTPClient> client) {
  // After Abort the client is dropped instead of kept.
  if (pool_ && !aborted_.load()) pool_->Give(std::move(client));
}

void Server::ReuseConnections(size_t poolSize, std::chrono::milliseconds idleLimit) {
  pool_ = std::make_unique<ConnectionPool>(poolSize, idleLimit);
}

void Server::UseTLS(TLSSettings settings) {
  tls_ = std::make_shared<const TLSSettings>(std::move(settings));
}

// Sleeps in slices of at most 20 ms so that a stop or abort is noticed soon. The last slice is cut
// to the time left, and the flags are read once more at the end, so even a zero delay returns
// false when the work is to end.
bool Server::Pause(std::chrono::milliseconds delay) const {
  auto until = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < until) {
    if (aborted_.load() || stopped_.load()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
  }
  return !(aborted_.load() || stopped_.load());
}

common::Result<HTTPReply> Server::Exchange(std::string_view method, std::string_view path,
                                           std::string_view body, BodyMode mode, bool probe) {
  bool isGet = method == "GET" || method == "HEAD";
  // The starting point is read once, so a move made by another request does not disturb this
  // round. With three masters and index 2 in use, the order is 2, 0, 1.
  size_t first = master_.load();
  std::string failures;
  std::string details;
  for (size_t k = 0; k < masters_.size(); ++k) {
    size_t m = (first + k) % masters_.size();
    bool reached = false;
    auto reply = ExchangeWith(m, method, path, body, mode, probe, reached);
    // Being reached is enough to stay with a master, even if the exchange then failed.
    if (reached) UseMaster(m);
    if (reply) return reply;
    // A request that got nowhere may go to the next master; so may a get
    // that got no reply, since it changes nothing.
    bool next = !reached || (isGet && reply.error().unanswered());
    // With a single master, or when the work is to end, the caller gets that master's own error.
    // The combined message below is for the case that every master was tried in vain.
    if (!HasFailover() || !next || stopped_.load() || aborted_.load()) return reply.error();
    failures += (failures.empty() ? "" : "; ") + reply.error().message();
    if (!reply.error().detail().empty()) {
      details += (details.empty() ? "" : "\n\n") + reply.error().detail();
    }
  }
  return common::Error("no Korvia2 master answered: " + failures, details);
}

void Server::UseMaster(size_t m) {
  // The atomic exchange makes requests that move to the same master at the same time count as one
  // move.
  if (master_.exchange(m) != m) moves_.fetch_add(1);
}

common::Result<HTTPReply> Server::ExchangeWith(size_t m, std::string_view method,
                                               std::string_view path, std::string_view body,
                                               BodyMode mode, bool probe, bool& reached) {
  std::string url = masters_[m] + std::string(path);
  bool isGet = method == "GET" || method == "HEAD";
  for (int attempt = 1;; ++attempt) {
    // Checked before each attempt, retries included. `reached` is still false here, but Exchange
    // does not go on to another master because it tests the stop flag too.
    if (stopped_.load() && !aborted_.load()) {
      return common::Error(OperationName(method) + " " + Quote(Redact(url, Password)) +
                           ": request not sent: the provider is stopping");
    }
    auto start = std::chrono::steady_clock::now();
    std::shared_ptr<HTTPClient> client = NewHTTPClient(isGet, probe);
    auto reply = client->Send(method, url, body, Username, Password, mode, ServerName(m));
    if (!reply) reply = Explained(reply.error(), client->VerifyFailed(), m);
    // The client's findings are copied out before it may go back to the pool, where another
    // request can rearm it.
    bool notReached = client->NotReached();
    bool unanswered = client->Unanswered();
    bool nothingSent = client->NothingSent();
    bool keptClosed = client->KeptConnectionClosed();
    if (keptClosed) {
      // The others kept as long may be closed too: the next requests, and a
      // write sent again, go on new connections.
      if (pool_) pool_->Clear();
    } else {
      // Another request may take it from here on.
      ReturnHTTPClient(std::move(client));
    }
    Observe(method, path, reply ? reply->code : 0, start, attempt, m);
    reached = reply.ok() || !notReached;
    if (reply) return reply;
    // Tested before the unanswered case, so that a closed kept connection is reported as such. The
    // caller can then tell it from a fresh connection that gave no reply.
    if (keptClosed) return reply.error().KeptConnectionClosed();
    if (unanswered) return reply.error().Unanswered();
    size_t retry = static_cast<size_t>(attempt - 1);
    // Sends again only if nothing was sent, a delay is left and the pause was not interrupted.
    // With the default delays of 250, 750 and 2000 ms, attempts 1 to 3 can each be followed by
    // another, so there are at most four. The index is tested before it is used.
    if (!nothingSent || retry >= retryDelays_.size() || !Pause(retryDelays_[retry])) {
      return reply.error();
    }
  }
}

std::string_view Server::ServerName(size_t m) const {
  // A list shorter than the masters is allowed: those beyond its end get an empty name.
  if (!tls_ || m >= tls_->serverNames.size()) return {};
  return tls_->serverNames[m];
}

common::Error Server::Explained(const common::Error& error,
                                const std::optional<VerifyFailure>& failure, size_t m) const {
  if (!failure || !tls_ || !tls_->explain) return error;
  VerifyFailure f = *failure;
  f.master = m;
  // The message stays the same; only the detail is replaced by the explanation.
  return error.Retold(error.message(), tls_->explain(f));
}

void Server::StoreHTTPClient(std::shared_ptr<HTTPClient> client) {
  std::shared_ptr<HTTPClient> previous;
  {
    std::lock_guard<std::mutex> lock(httpClientMutex_);
    previous = std::exchange(httpClient, std::move(client));
  }
  // `previous` is released outside the lock.
}

void Server::Observe(std::string_view method, std::string_view path, int64_t status,
                     std::chrono::steady_clock::time_point start, int attempt, size_t m) const {
  if (!observer_) return;
  std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  std::string_view master = HasFailover() ? std::string_view(mastersShown_[m]) : "";
  // The record holds views of the caller's method and path, so an observer that keeps them past
  // the call has to copy them.
  observer_(RequestRecord{method, path, status, elapsed.count(), attempt, master});
}

namespace {

template <class Clean>
common::Error Cleaned(const common::Error& error, Clean clean) {
  return error.Retold(clean(error.message()), clean(error.detail()));
}

}  // namespace

std::string Server::MaskSecrets(std::string text) const {
  return Mask(Mask(std::move(text), credentials_), Password);
}

common::Error Server::WithoutSecrets(const common::Error& error) const {
  return Cleaned(error, [&](const std::string& text) { return MaskSecrets(text); });
}

common::Error Server::WithoutURLSecrets(const common::Error& error) const {
  // Messages show the URL without its user part, and the HTTPS client quotes
  // only what it parsed from the URL (host, port, scheme): a password needs
  // masking only where the URL holds it outside its user part.
  std::string shown = Redact(BaseURL, "");
  std::vector<std::string_view> secrets{credentials_};
  for (std::string_view secret : {URLPassword(BaseURL), std::string_view(Password)}) {
    // An empty secret is skipped because find() would report it at position 0 of any text.
    if (!secret.empty() && shown.find(secret) != std::string::npos) secrets.push_back(secret);
  }
  return Cleaned(error, [&](std::string text) {
    for (std::string_view secret : secrets) text = Mask(std::move(text), secret);
    return text;
  });
}

common::MaybeError Server::Connect(int64_t* status) {
  // The empty path asks for the base URL itself.
  auto reply = Exchange("GET", "", {}, BodyMode::HeadersOnly, /*probe=*/HasFailover());
  if (status != nullptr) *status = reply ? reply->code : 0;
  if (!reply) {
    // Lets go of the failed request's client, which would otherwise be held until the next request
    // replaced it.
    StoreHTTPClient(nullptr);
    return WithoutURLSecrets(reply.error());
  }
  return std::nullopt;
}

namespace {

// Marks a request that may change objects while it is in flight, so that no
// listing older than it answers a later read.
class WriteMark {
 public:
  // Any method other than GET counts as a write. The destructor ends the mark on every return
  // path, errors included, and copying is deleted because a copy would end the same write twice.
  WriteMark(ReadBatcher& batcher, std::string_view method)
      : batcher_(method == "GET" ? nullptr : &batcher) {
    if (batcher_) batcher_->WriteStarted();
  }
  ~WriteMark() {
    if (batcher_) batcher_->WriteEnded();
  }
  WriteMark(const WriteMark&) = delete;
  WriteMark& operator=(const WriteMark&) = delete;

 private:
  ReadBatcher* batcher_;
};

}  // namespace

common::Result<APIResult> Server::NewAPIRequest(std::string_view method, std::string_view path,
                                                std::string_view body, json::ItemSink* results) {
  if (auto refused = CheckObjectPath(path)) return *refused;
  // Starts before the request is sent and lasts until this function returns, so it covers the
  // whole time in which the server may apply the change.
  WriteMark mark(*batcher_, method);
  auto reply = Exchange(method, path, body, BodyMode::Json);
  if (!reply) return WithoutURLSecrets(reply.error());
  // The text is released once parsed: the tree holds what is needed.
  common::Result<json::Node> tree = ParseReply(reply->body, results);
  // Swapping with an empty string gives the buffer back at once, which clear() need not do; a
  // listing's body can be very large.
  std::string().swap(reply->body);
  // Masked before they are cut, so that no part of a secret is left at the cut.
  if (!tree) return common::Error(Shorten(MaskSecrets(tree.error().message())));
  common::Result<APIResult> result = Envelope(std::move(*tree), reply->code, reply->statusText);
  if (!result) return common::Error(Shorten(MaskSecrets(result.error().message())));
  // Both texts may become an error's message.
  result->Status = Shorten(MaskSecrets(std::move(result->Status)));
  // Has to follow the masking of Status, since it copies that text into ErrorString.
  SetErrorString(*result);
  return result;
}

common::Result<TextReply> Server::GetText(std::string_view path) {
  auto reply = Exchange("GET", path, "", BodyMode::Raw);
  if (!reply) return WithoutURLSecrets(reply.error());
  return TextReply{reply->code, std::move(reply->statusText), std::move(reply->body)};
}

void Server::Abort() {
  // The flag is raised before the pool is emptied. In the other order, a request ending in between
  // would put its connection back.
  aborted_.store(true);
  if (pool_) pool_->Clear();
}

void Server::Stop() { stopped_.store(true); }

void Server::SetRequestTimeoutForTesting(std::chrono::milliseconds limit) {
  // Read when a client is made or rearmed, so it applies to later attempts and not to one in
  // flight.
  timeoutMs_.store(limit.count());
}

void Server::BatchReads(bool on) { batcher_->SetEnabled(on); }

void Server::SetReadBatchLimitsForTesting(const ReadBatchLimits& limits) {
  batcher_->SetLimits(limits);
}

bool Server::HasHTTPClientForTesting() const {
  std::lock_guard<std::mutex> lock(httpClientMutex_);
  return httpClient != nullptr;
}

}  // namespace apiclient
