#include "apiclient/client.h"
#include "apiclient/curl_library.h"
#include "apiclient/url.h"

#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>

namespace apiclient {

using json::Field;

template <>
struct json::Fields<APIResult> {
  static constexpr std::string_view kName = "APIResult";
  static constexpr std::tuple kMembers{
      Field{"error", &APIResult::Error},     Field{"ErrorString", &APIResult::ErrorString},
      Field{"Status", &APIResult::Status},   Field{"Code", &APIResult::Code},
      Field{"results", &APIResult::Results},
  };
};

common::Result<APIResult> DecodeAPIResult(std::string_view body, int64_t statusCode,
                                          std::string_view statusText) {
  common::Result<json::Node> tree = json::ParseFirst(body);
  if (!tree) return tree.error();
  APIResult result;
  if (auto err = json::BindObject(*tree, result)) return *err;
  if (result.Code == 0) result.Code = statusCode;
  if (result.Status.empty()) result.Status = std::string(statusText);
  result.ErrorString = result.Code == 0 ? "Did not get a response code." : result.Status;
  return result;
}

namespace {

constexpr int64_t kDefaultTimeoutMs = 60000;
constexpr char kCancelled[] = "request cancelled: Terraform asked the provider to stop";

bool IsAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// RFC 7230 token.
bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!(IsAlpha(c) || IsDigit(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c)))) {
      return false;
    }
  }
  return true;
}

// Quotes a text for a message: escapes quotes, backslashes and control bytes.
std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string Mask(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  for (size_t at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + sizeof kMasked - 1)) {
    text.replace(at, secret.size(), kMasked);
  }
  return text;
}

namespace {

// The URL for messages: without userinfo, and should a malformed URL still hold an
// "@", without the password either.
std::string Redact(std::string_view url, std::string_view password) {
  std::string out(url);
  size_t scheme = out.find("://");
  if (scheme != std::string::npos) {
    size_t start = scheme + 3;
    size_t end = out.find_first_of("/?#", start);
    size_t at = out.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    if (at != std::string::npos && at >= start) out.erase(start, at + 1 - start);
  }
  if (out.find('@') != std::string::npos) out = Mask(std::move(out), password);
  return out;
}

// "GET" -> "Get", as errors name the operation.
std::string OperationName(std::string_view method) {
  std::string op(method);
  for (size_t i = 1; i < op.size(); ++i) {
    if (op[i] >= 'A' && op[i] <= 'Z') op[i] = static_cast<char>(op[i] - 'A' + 'a');
  }
  return op;
}

std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t n = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == in.size()) {
    uint32_t n = static_cast<unsigned char>(in[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    uint32_t n =
        (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// Tells when the first JSON value of a body is complete, so that the rest of the body
// need not be waited for. Top-level numbers are left to the end of the body.
class FirstValueScanner {
 public:
  // Returns the number of bytes of `data` up to the end of the first value, or npos.
  size_t Feed(std::string_view data) {
    for (size_t i = 0; i < data.size(); ++i) {
      char c = data[i];
      if (gaveUp_) return std::string_view::npos;
      if (inString_) {
        if (escape_) {
          escape_ = false;
        } else if (c == '\\') {
          escape_ = true;
        } else if (c == '"') {
          inString_ = false;
          if (depth_ == 0) return i + 1;
        }
        continue;
      }
      if (!started_) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        started_ = true;
        if (c == '{' || c == '[') {
          depth_ = 1;
        } else if (c == '"') {
          inString_ = true;
        } else {
          gaveUp_ = true;
        }
        continue;
      }
      if (c == '"') {
        inString_ = true;
      } else if (c == '{' || c == '[') {
        ++depth_;
      } else if (c == '}' || c == ']') {
        if (--depth_ == 0) return i + 1;
      }
    }
    return std::string_view::npos;
  }

 private:
  bool started_ = false;
  bool gaveUp_ = false;
  bool inString_ = false;
  bool escape_ = false;
  size_t depth_ = 0;
};

}  // namespace

// One request's HTTPS client: a curl easy handle with its settings, and what the
// exchange received.
class HTTPClient {
 public:
  struct Reply {
    int64_t code = 0;
    std::string statusText;
    std::string body;
  };

  HTTPClient(bool allowUnverifiedSSL, int64_t timeoutMs, const std::atomic<bool>* aborted)
      : aborted_(aborted) {
    common::Result<const CurlLibrary*> api = Curl();
    if (!api) {
      loadError_ = api.error().message();
      return;
    }
    api_ = *api;
    curl_ = api_->easy_init();
    if (!curl_) return;
    // Checked at least once a second while the exchange runs.
    api_->easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    api_->easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &HTTPClient::OnProgress);
    api_->easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    api_->easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    api_->easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
    api_->easy_setopt(curl_, CURLOPT_PROXY, "");
    api_->easy_setopt(curl_, CURLOPT_NOPROXY, "*");
    api_->easy_setopt(curl_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    api_->easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "https");
    api_->easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api_->easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    api_->easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
    if (allowUnverifiedSSL) {
      api_->easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 0L);
      api_->easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    api_->easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    api_->easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &HTTPClient::OnHeader);
    api_->easy_setopt(curl_, CURLOPT_HEADERDATA, this);
    api_->easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &HTTPClient::OnBody);
    api_->easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  }

  ~HTTPClient() {
    if (curl_) api_->easy_cleanup(curl_);
    if (headers_) api_->slist_free_all(headers_);
  }

  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // Sends one request. With `headersOnly` the exchange ends once the reply's head is
  // in and the body is left unread.
  common::Result<Reply> Send(std::string_view method, const std::string& url, std::string_view body,
                             const std::string& username, const std::string& password,
                             bool headersOnly) {
    std::string shownURL = Quote(Redact(url, password));
    auto fail = [&](std::string_view reason) {
      return common::Error(OperationName(method) + " " + shownURL + ": " + std::string(reason));
    };
    if (!IsToken(method)) return common::Error("invalid method " + Quote(method));
    if (auto parsed = ParseURL(url); !parsed) {
      return common::Error("parse " + shownURL + ": " + parsed.error().message());
    }
    if (!loadError_.empty()) return fail(loadError_);
    if (!curl_) return fail("cannot create an HTTP client");

    headersOnly_ = headersOnly;
    std::string authorization = "Authorization: Basic " + Base64(username + ":" + password);
    headers_ = api_->slist_append(headers_, authorization.c_str());
    headers_ = api_->slist_append(headers_, "Accept: application/json");
    headers_ = api_->slist_append(headers_, "Content-Type: application/json");
    headers_ = api_->slist_append(headers_, "Expect:");
    api_->easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    api_->easy_setopt(curl_, CURLOPT_URL, url.c_str());
    if (method == "HEAD") {
      api_->easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || !body.empty()) {
      api_->easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
    }
    if (!body.empty()) {
      api_->easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      api_->easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, std::string(body).c_str());
    }

    errorBuffer_[0] = '\0';
    if (aborted_->load()) return fail(kCancelled);
    CURLcode rc = api_->easy_perform(curl_);
    if (rc == CURLE_ABORTED_BY_CALLBACK) return fail(kCancelled);
    if (rc != CURLE_OK && !(stoppedEarly_ && rc == CURLE_WRITE_ERROR)) {
      return fail(errorBuffer_[0] ? std::string_view(errorBuffer_) : api_->easy_strerror(rc));
    }
    long code = 0;
    api_->easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
    reply_.code = code;
    return std::move(reply_);
  }

 private:
  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* client = static_cast<HTTPClient*>(self);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
      // End of a head; a final one (not 1xx) ends a headers-only exchange.
      bool final = client->lastStatus_ >= 200;
      client->atHeadStart_ = true;
      if (final && client->headersOnly_) {
        client->stoppedEarly_ = true;
        return 0;
      }
    } else if (client->atHeadStart_ && line.substr(0, 5) == "HTTP/") {
      client->atHeadStart_ = false;
      // The status text is what follows the protocol and the blanks: "404 Not Found".
      size_t blank = line.find(' ');
      std::string_view status = blank == std::string_view::npos ? "" : line.substr(blank);
      while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
      client->reply_.statusText = std::string(status);
      client->lastStatus_ = 0;
      for (size_t i = 0; i < status.size() && i < 3 && IsDigit(status[i]); ++i) {
        client->lastStatus_ = client->lastStatus_ * 10 + (status[i] - '0');
      }
    }
    return size * count;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<HTTPClient*>(self)->aborted_->load() ? 1 : 0;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* client = static_cast<HTTPClient*>(self);
    std::string_view chunk(data, size * count);
    size_t end = client->scanner_.Feed(chunk);
    if (end == std::string_view::npos) {
      client->reply_.body.append(chunk);
      return chunk.size();
    }
    // The first value is complete; what follows it is not needed.
    client->reply_.body.append(chunk.substr(0, end));
    client->stoppedEarly_ = true;
    return 0;
  }

  const CurlLibrary* api_ = nullptr;
  std::string loadError_;
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  Reply reply_;
  FirstValueScanner scanner_;
  bool headersOnly_ = false;
  bool atHeadStart_ = true;
  bool stoppedEarly_ = false;
  const std::atomic<bool>* aborted_;
  int lastStatus_ = 0;
};

Server::Server(std::string username, std::string password, std::string baseURL,
               bool allowUnverifiedSSL)
    : Username(std::move(username)),
      Password(std::move(password)),
      BaseURL(std::move(baseURL)),
      AllowUnverifiedSSL(allowUnverifiedSSL),
      credentials_(Base64(Username + ":" + Password)),
      timeoutMs_(kDefaultTimeoutMs) {}

Server::~Server() = default;

std::shared_ptr<Server> New(std::string username, std::string password, std::string baseURL,
                            bool allowUnverifiedSSL) {
  return std::make_shared<Server>(std::move(username), std::move(password), std::move(baseURL),
                                  allowUnverifiedSSL);
}

std::shared_ptr<HTTPClient> Server::NewHTTPClient() {
  auto client = std::make_shared<HTTPClient>(AllowUnverifiedSSL, timeoutMs_.load(), &aborted_);
  StoreHTTPClient(client);
  return client;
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
                     std::chrono::steady_clock::time_point start) const {
  if (!observer_) return;
  std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  observer_(RequestRecord{method, path, status, elapsed.count()});
}

common::Error Server::WithoutSecrets(const common::Error& error) const {
  auto clean = [&](const std::string& text) { return Mask(Mask(text, Password), credentials_); };
  common::Error out(clean(error.message()), clean(error.detail()));
  return error.partial() ? out.Partial() : out;
}

common::MaybeError Server::Connect() {
  auto start = std::chrono::steady_clock::now();
  std::shared_ptr<HTTPClient> client = NewHTTPClient();
  auto reply = client->Send("GET", BaseURL, {}, Username, Password,
                            /*headersOnly=*/true);
  Observe("GET", "", reply ? reply->code : 0, start);
  if (!reply) {
    StoreHTTPClient(nullptr);
    return WithoutSecrets(reply.error());
  }
  return std::nullopt;
}

common::Result<APIResult> Server::NewAPIRequest(std::string_view method, std::string_view path,
                                                std::string_view body) {
  auto start = std::chrono::steady_clock::now();
  std::string url = BaseURL + std::string(path);
  std::shared_ptr<HTTPClient> client = NewHTTPClient();
  auto reply = client->Send(method, url, body, Username, Password, /*headersOnly=*/false);
  Observe(method, path, reply ? reply->code : 0, start);
  if (!reply) return WithoutSecrets(reply.error());
  common::Result<APIResult> result = DecodeAPIResult(reply->body, reply->code, reply->statusText);
  if (!result) return WithoutSecrets(result.error());
  // Both texts may become an error's message.
  result->Status = Mask(Mask(std::move(result->Status), Password), credentials_);
  result->ErrorString = Mask(Mask(std::move(result->ErrorString), Password), credentials_);
  return result;
}

void Server::Abort() { aborted_.store(true); }

void Server::SetRequestTimeoutForTesting(std::chrono::milliseconds limit) {
  timeoutMs_.store(limit.count());
}

bool Server::HasHTTPClientForTesting() const {
  std::lock_guard<std::mutex> lock(httpClientMutex_);
  return httpClient != nullptr;
}

}  // namespace apiclient
