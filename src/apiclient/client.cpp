#include "apiclient/client.h"
#include "apiclient/http_client.h"
#include "apiclient/redact.h"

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

}  // namespace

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
