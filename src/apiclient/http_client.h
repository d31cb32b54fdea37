// One request's HTTPS client: a curl easy handle with its settings, and what the
// exchange received.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "apiclient/curl_library.h"
#include "apiclient/tls_session_cache.h"
#include "apiclient/tls_settings.h"
#include "apiclient/url.h"
#include "common/result.h"

namespace apiclient {

// Standard base64 with padding, as basic authentication sends credentials.
std::string Base64(std::string_view in);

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

struct HTTPReply {
  int64_t code = 0;
  std::string statusText;
  std::string body;
};

class HTTPClient {
 public:
  using Reply = HTTPReply;

  // `aborted` ends the exchange at any point; `stopped`, when given, too (a get's
  // exchange, which changes nothing on the server). A body beyond `replyLimit`
  // bytes ends the exchange with an error. `sessions`, when given, holds the TLS
  // sessions this request may resume and keeps the one it makes. With
  // `keepConnection` the connection stays open after the exchange, for the next
  // request on this client (see Rearm). `connectTimeoutMs`, when above 0,
  // bounds the making of the connection (TCP and TLS) on its own. `tls`, when
  // given, adds the trusted authorities and the client certificate.
  HTTPClient(bool allowUnverifiedSSL, int64_t timeoutMs, const std::atomic<bool>* aborted,
             const std::atomic<bool>* stopped, size_t replyLimit,
             std::shared_ptr<TLSSessionCache> sessions = nullptr, bool keepConnection = false,
             int64_t connectTimeoutMs = 0, std::shared_ptr<const TLSSettings> tls = nullptr);
  ~HTTPClient();

  // Readies a client that kept its connection for another request, with that
  // request's stop flag and limits; the connection stays.
  void Rearm(const std::atomic<bool>* stopped, int64_t timeoutMs, size_t replyLimit,
             int64_t connectTimeoutMs = 0);
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // Sends one request. With `headersOnly` the exchange ends once the reply's head is
  // in and the body is left unread. With `serverName` the server's certificate
  // must carry that name, which the handshake and the Host header send, while
  // the connection still goes to the URL's host and port.
  common::Result<Reply> Send(std::string_view method, const std::string& url, std::string_view body,
                             const std::string& username, const std::string& password,
                             bool headersOnly, std::string_view serverName = {});

  // Why the last Send failed to verify the server's certificate, when it did.
  const std::optional<VerifyFailure>& VerifyFailed() const { return verifyFailure_; }

  // Whether the last Send failed before anything reached the server (no connection
  // could be made), so that sending again is safe whatever the method.
  bool NothingSent() const { return nothingSent_; }
  // Whether the last Send failed without the request reaching the server (no
  // connection, no TLS session): it changed nothing there.
  bool NotReached() const { return notReached_; }
  // Whether the last Send failed after the request went out and before any
  // reply came (time limit, reset, empty reply): its effect is unknown.
  bool Unanswered() const { return unanswered_; }
  // Whether the last Send went out on a kept connection that closed before
  // any byte of a reply came; Unanswered too.
  bool KeptConnectionClosed() const { return resendRefused_; }

 private:
  bool ShouldEnd() const;
  void SetOptions(int64_t timeoutMs, int64_t connectTimeoutMs);
  // The authorities and the client certificate; an error text when libcurl
  // cannot take them.
  std::string SetTLSOptions();
  // Points the request at `serverName` while connecting to the URL's host;
  // the URL to give libcurl.
  std::string Redirect(const std::string& url, const URLParts& parts, std::string_view serverName);
  VerifyFailure Diagnose(const std::string& target, std::string expectedName);
  // The server's certificate as a handshake that checks nothing shows it.
  std::optional<CertificateInfo> PeerCertificate(const std::string& target);
  // Asks the kernel to acknowledge what arrived at once: called while the reply
  // is read, since the kernel leaves quick-ack mode again by itself.
  void QuickAck() const;

  static int OnSocket(void* self, curl_socket_t fd, curlsocktype purpose);
  static int OnRequestStart(void* self, char*, char*, int, int);
  static int OnCloseSocket(void* self, curl_socket_t fd);

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);

  const CurlLibrary* api_ = nullptr;
  const bool allowUnverifiedSSL_;
  const bool keepConnection_;
  // Off only in the benchmark build when KORVIA2_BENCH_QUICKACK is "off".
  const bool quickAck_;
  curl_socket_t socket_ = CURL_SOCKET_BAD;  // the connection's socket, while open
  std::string loadError_;
  std::string setupError_;
  std::shared_ptr<TLSSessionCache> sessions_;  // outlives curl_
  // Outlives curl_, which points at its texts and at the blobs.
  std::shared_ptr<const TLSSettings> tls_;
  curl_blob caBlob_{};
  curl_blob certBlob_{};
  curl_blob keyBlob_{};
  curl_slist* connectTo_ = nullptr;
  std::optional<VerifyFailure> verifyFailure_;
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  Reply reply_;
  FirstValueScanner scanner_;
  bool headersOnly_ = false;
  bool atHeadStart_ = true;
  bool stoppedEarly_ = false;
  bool tooLarge_ = false;
  bool nothingSent_ = false;
  bool notReached_ = false;
  bool unanswered_ = false;
  bool isWrite_ = false;
  int starts_ = 0;                // times the request went out in this exchange
  bool resendRefused_ = false;    // a write that libcurl would have sent twice
  uint64_t announcedLength_ = 0;  // Content-Length of the reply, 0 when not given
  size_t bodyBytes_ = 0;          // body bytes received, kept or not
  const std::atomic<bool>* aborted_;
  const std::atomic<bool>* stopped_;
  size_t replyLimit_;
  int lastStatus_ = 0;
};

}  // namespace apiclient
