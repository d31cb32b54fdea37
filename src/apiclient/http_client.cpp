/*
 * Runs HTTPS requests on a libcurl easy handle and turns each outcome into a reply, or into an
 * error text with flags that say how far the request got. The constructor loads the library and
 * sets the options; a failure there is stored and reported by Send. While Send runs the transfer,
 * libcurl calls the static callbacks with the client as their data pointer: they collect the
 * reply, watch the stop flags and may cut the exchange short. Send then reads what they left
 * behind to tell an intended stop from a failure. Another Send on the same client needs Rearm
 * first, which clears the reply, scanner and header list.
 */
#include "apiclient/http_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "apiclient/redact.h"
#include "apiclient/url.h"

namespace apiclient {

namespace {

constexpr char kCancelled[] = "request cancelled: the provider was asked to stop";

bool IsAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// RFC 7230 token.
bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    // The zero test is needed because strchr also finds the terminator of its string, so a NUL
    // byte would otherwise count as a token character.
    if (!(IsAlpha(c) || IsDigit(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c)))) {
      return false;
    }
  }
  return true;
}

// "GET" -> "Get", as errors name the operation.
std::string OperationName(std::string_view method) {
  std::string op(method);
  for (size_t i = 1; i < op.size(); ++i) {
    if (op[i] >= 'A' && op[i] <= 'Z') op[i] = static_cast<char>(op[i] - 'A' + 'a');
  }
  return op;
}

// Only the line's side is folded, so `name` has to be given in lower case.
bool HasNameCaseless(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

// Whole multiples of 2^20 are shown in MiB: 2097152 gives "2 MiB", while 1572864 stays "1572864
// bytes", so that no limit is shown rounded.
std::string SizeText(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace

// Each three bytes become four characters of six bits, and a rest of one or two bytes is padded.
// "Man" gives "TWFu", "Ma" gives "TWE=" and "M" gives "TQ==". Empty input gives an empty string.
std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact output size, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size rather than i < size - 2, which would wrap around for input shorter
  // than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    // The casts matter where char is signed: a byte such as 0xFF would widen to all ones and
    // overwrite the bits of its neighbours.
    uint32_t n = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == in.size()) {
    // For "M" (0x4D) n is 0x4D0000: the top six bits are 19, 'T', and the next six are 16, 'Q',
    // whose low four bits are zero fill.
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

namespace {

bool QuickAckWanted() {
#ifdef KORVIA2_BENCH_BUILD
  // The benchmark shows the stall that quick acknowledgements remove.
  const char* v = std::getenv("KORVIA2_BENCH_QUICKACK");
  return v == nullptr || std::string_view(v) != "off";
#else
  return true;
#endif
}

}  // namespace

// `aborted` must not be null, as ShouldEnd reads it unchecked; `stopped` may be. Both flags stay
// the caller's and have to live as long as the client may run an exchange. A constructor cannot
// return an error, so a failed load or a missing handle leaves curl_ null, which the other methods
// test before they use api_.
HTTPClient::HTTPClient(bool allowUnverifiedSSL, int64_t timeoutMs, const std::atomic<bool>* aborted,
                       const std::atomic<bool>* stopped, size_t replyLimit,
                       std::shared_ptr<TLSSessionCache> sessions, bool keepConnection,
                       int64_t connectTimeoutMs, std::shared_ptr<const TLSSettings> tls)
    : allowUnverifiedSSL_(allowUnverifiedSSL),
      keepConnection_(keepConnection),
      quickAck_(QuickAckWanted()),
      sessions_(std::move(sessions)),
      tls_(std::move(tls)),
      aborted_(aborted),
      stopped_(stopped),
      replyLimit_(replyLimit) {
  common::Result<const CurlLibrary*> api = Curl();
  if (!api) {
    loadError_ = api.error().message();
    return;
  }
  api_ = *api;
  curl_ = api_->easy_init();
  if (!curl_) return;
  SetOptions(timeoutMs, connectTimeoutMs);
}

// Runs from the constructor and again from Rearm after easy_reset, so an option that should hold
// for every request belongs here; one set elsewhere would be lost at the next Rearm. What differs
// between requests is set in Send.
void HTTPClient::SetOptions(int64_t timeoutMs, int64_t connectTimeoutMs) {
  // Checked at least once a second while the exchange runs.
  api_->easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
  api_->easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &HTTPClient::OnProgress);
  api_->easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
  // Keeps libcurl from using signals for its timeouts, which would disturb other threads of the
  // process.
  api_->easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
  // Bounds the whole exchange, connecting included; libcurl takes 0 as no limit.
  api_->easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  if (connectTimeoutMs > 0) {
    api_->easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs));
  }
  api_->easy_setopt(curl_, CURLOPT_PROXY, "");
  // The asterisk matches every host, so no proxy is used, whatever the environment names.
  api_->easy_setopt(curl_, CURLOPT_NOPROXY, "*");
  api_->easy_setopt(curl_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  api_->easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "https");
  api_->easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A 3xx reply goes back to the caller like any other, so the credentials are not carried on to
  // another URL.
  api_->easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
  api_->easy_setopt(curl_, CURLOPT_FORBID_REUSE, keepConnection_ ? 0L : 1L);
  // A new connection each time (unless kept), but one that may resume an
  // earlier TLS session.
  if (sessions_) api_->easy_setopt(curl_, CURLOPT_SHARE, sessions_->Share());
  // The path goes out as built: no dot segments removed.
  api_->easy_setopt(curl_, CURLOPT_PATH_AS_IS, 1L);
  // Two switches, since libcurl checks the certificate chain and the host name separately.
  if (allowUnverifiedSSL_) {
    api_->easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 0L);
    api_->easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  // The buffer is a member because libcurl keeps its address and writes to it during later
  // transfers.
  api_->easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
  api_->easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &HTTPClient::OnHeader);
  api_->easy_setopt(curl_, CURLOPT_HEADERDATA, this);
  api_->easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &HTTPClient::OnBody);
  api_->easy_setopt(curl_, CURLOPT_WRITEDATA, this);
  api_->easy_setopt(curl_, CURLOPT_SOCKOPTFUNCTION, &HTTPClient::OnSocket);
  api_->easy_setopt(curl_, CURLOPT_SOCKOPTDATA, this);
  // With this callback set libcurl no longer closes the socket itself; OnCloseSocket has to do it.
  api_->easy_setopt(curl_, CURLOPT_CLOSESOCKETFUNCTION, &HTTPClient::OnCloseSocket);
  api_->easy_setopt(curl_, CURLOPT_CLOSESOCKETDATA, this);
  api_->easy_setopt(curl_, CURLOPT_PREREQFUNCTION, &HTTPClient::OnRequestStart);
  api_->easy_setopt(curl_, CURLOPT_PREREQDATA, this);
  // An error here does not stop the setup; it is kept until Send, which refuses to start with it.
  setupError_ = SetTLSOptions();
}

namespace {

// Points a blob at `text` without copying it.
curl_blob BlobOf(const std::string& text) {
  // With NOCOPY libcurl reads the text where it lies, so the string must neither change nor go
  // away while the handle may use it. The cast is there because the blob field is not const.
  return curl_blob{const_cast<char*>(text.data()), text.size(), CURL_BLOB_NOCOPY};
}

}  // namespace

// Returns an empty text when there is nothing to set or libcurl took it all. The texts stay owned
// by tls_, which the client shares for its whole life.
std::string HTTPClient::SetTLSOptions() {
  if (!tls_) return {};
  auto refused = [&](const char* what, CURLcode rc) {
    return std::string("libcurl cannot take ") + what + " from memory (" + api_->easy_strerror(rc) +
           "); it needs version 7.77 or later, built with OpenSSL";
  };
  if (!tls_->caCertificates.empty()) {
    caBlob_ = BlobOf(tls_->caCertificates);
    // The result is checked because a libcurl without blob support refuses the option; going on
    // would verify against other authorities than the ones given.
    if (CURLcode rc = api_->easy_setopt(curl_, CURLOPT_CAINFO_BLOB, &caBlob_); rc != CURLE_OK) {
      return refused("certificate authorities", rc);
    }
    // Those authorities alone: not the system's folder of them as well.
    api_->easy_setopt(curl_, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  }
  if (!tls_->clientCertificate.empty()) {
    certBlob_ = BlobOf(tls_->clientCertificate);
    keyBlob_ = BlobOf(tls_->clientKey);
    api_->easy_setopt(curl_, CURLOPT_SSLCERTTYPE, "PEM");
    api_->easy_setopt(curl_, CURLOPT_SSLKEYTYPE, "PEM");
    if (CURLcode rc = api_->easy_setopt(curl_, CURLOPT_SSLCERT_BLOB, &certBlob_); rc != CURLE_OK) {
      return refused("a client certificate", rc);
    }
    if (CURLcode rc = api_->easy_setopt(curl_, CURLOPT_SSLKEY_BLOB, &keyBlob_); rc != CURLE_OK) {
      return refused("a client key", rc);
    }
  }
  return {};
}

std::string HTTPClient::Redirect(const std::string& url, const URLParts& parts,
                                 std::string_view serverName) {
  // The handle may still point at the freed list here, but both paths below replace the option
  // before the next transfer.
  if (connectTo_) api_->slist_free_all(connectTo_);
  connectTo_ = nullptr;
  if (serverName.empty() || parts.host.empty()) {
    api_->easy_setopt(curl_, CURLOPT_CONNECT_TO, static_cast<curl_slist*>(nullptr));
    return url;
  }
  // The entry needs a port even when the URL has none; 443 is the https default.
  std::string port = parts.port.empty() ? "443" : parts.port;
  std::string entry = std::string(serverName) + ":" + port + ":" + parts.host + ":" + port;
  connectTo_ = api_->slist_append(nullptr, entry.c_str());
  api_->easy_setopt(curl_, CURLOPT_CONNECT_TO, connectTo_);
  // Only the host is replaced, by its offset, so the port, path and query go out exactly as given.
  return url.substr(0, parts.hostOffset) + std::string(serverName) +
         url.substr(parts.hostOffset + parts.host.size());
}

// Has to run right after the failed transfer, because it reads that transfer's verify result from
// curl_ and its text from errorBuffer_. A code that fits no case leaves the reason as the struct
// sets it.
VerifyFailure HTTPClient::Diagnose(const std::string& target, std::string expectedName) {
  VerifyFailure f;
  f.expectedName = std::move(expectedName);
  f.ownAuthorities = tls_ && !tls_->caCertificates.empty();
  long result = X509_V_OK;
  api_->easy_getinfo(curl_, CURLINFO_SSL_VERIFYRESULT, &result);
  switch (result) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
      // libcurl checks the name itself, after the chain passed, and then
      // reports no result of its own or an unspecified one.
      if (std::strstr(errorBuffer_, "name") != nullptr)
        f.reason = VerifyFailure::Reason::NameMismatch;
      break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      f.reason = VerifyFailure::Reason::UnknownAuthority;
      break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      f.reason = VerifyFailure::Reason::NotValidNow;
      break;
    default:
      break;
  }
  // Fetching the certificate costs a second connection of up to five seconds, so it is done only
  // when the reason is one of those found above.
  if (f.reason != VerifyFailure::Reason::Other) f.certificate = PeerCertificate(target);
  return f;
}

// Connects again on a handle of its own, since the main one does not record certificates and still
// holds the request's state. `target` is the URL that Redirect returned. A failure at any step
// gives nullopt, so the diagnosis then lacks just the certificate.
std::optional<CertificateInfo> HTTPClient::PeerCertificate(const std::string& target) {
  CURL* c = api_->easy_init();
  if (c == nullptr) return std::nullopt;
  api_->easy_setopt(c, CURLOPT_URL, target.c_str());
  // Ends after the TCP connection and the TLS handshake.
  api_->easy_setopt(c, CURLOPT_CONNECT_ONLY, 1L);
  api_->easy_setopt(c, CURLOPT_CERTINFO, 1L);
  // Only to read the certificate: no request goes out on this connection.
  api_->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  api_->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  api_->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  api_->easy_setopt(c, CURLOPT_TIMEOUT_MS, 5000L);
  // A stop ends it as it ends the request.
  api_->easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  api_->easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &HTTPClient::OnProgress);
  api_->easy_setopt(c, CURLOPT_XFERINFODATA, this);
  api_->easy_setopt(c, CURLOPT_PROXY, "");
  api_->easy_setopt(c, CURLOPT_NOPROXY, "*");
  api_->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // The same mapping as the failed request, so that this handshake meets the same host and asks
  // for the same name.
  if (connectTo_) api_->easy_setopt(c, CURLOPT_CONNECT_TO, connectTo_);
  std::optional<CertificateInfo> found;
  // libcurl owns this list and frees it with the handle, so it is read before easy_cleanup.
  curl_certinfo* info = nullptr;
  if (api_->easy_perform(c) == CURLE_OK &&
      api_->easy_getinfo(c, CURLINFO_CERTINFO, &info) == CURLE_OK && info != nullptr &&
      info->num_of_certs > 0) {
    // Entry 0 is the server's own certificate; the issuers it sent come after it. Its fields are
    // "name:value" texts, and the one wanted holds the PEM text after the five characters "Cert:".
    for (curl_slist* field = info->certinfo[0]; field != nullptr; field = field->next) {
      std::string_view text(field->data);
      if (text.rfind("Cert:", 0) != 0) continue;
      auto read = ReadCertificates(text.substr(5));
      if (read && !read->empty()) found = read->front();
    }
  }
  api_->easy_cleanup(c);
  return found;
}

// Clears what one exchange leaves in the members and then sets the handle up anew. `aborted`, the
// TLS settings and the session cache stay as given to the constructor.
void HTTPClient::Rearm(const std::atomic<bool>* stopped, int64_t timeoutMs, size_t replyLimit,
                       int64_t connectTimeoutMs) {
  stopped_ = stopped;
  replyLimit_ = replyLimit;
  // Send moved the last reply out, so this starts from a known empty one; OnHeader and OnBody rely
  // on an empty body.
  reply_ = Reply();
  scanner_ = FirstValueScanner();
  headersOnly_ = stoppedEarly_ = tooLarge_ = false;
  atHeadStart_ = true;
  nothingSent_ = notReached_ = unanswered_ = resendRefused_ = false;
  starts_ = 0;
  announcedLength_ = 0;
  bodyBytes_ = 0;
  lastStatus_ = 0;
  verifyFailure_.reset();
  if (curl_ == nullptr) return;
  // Options back to their defaults; the open connection stays with the handle.
  api_->easy_reset(curl_);
  // Freed after the reset, because until then the handle's options point at these lists.
  if (headers_) api_->slist_free_all(headers_);
  headers_ = nullptr;
  if (connectTo_) api_->slist_free_all(connectTo_);
  connectTo_ = nullptr;
  SetOptions(timeoutMs, connectTimeoutMs);
}

HTTPClient::~HTTPClient() {
  // The handle goes first: it refers to the lists, and closing a kept connection can call
  // OnCloseSocket on this object, whose members still exist here.
  if (curl_) api_->easy_cleanup(curl_);
  if (headers_) api_->slist_free_all(headers_);
  if (connectTo_) api_->slist_free_all(connectTo_);
}

int HTTPClient::OnSocket(void* self, curl_socket_t fd, curlsocktype purpose) {
  // Remembers the connection's socket for QuickAck; OnCloseSocket forgets it again.
  if (purpose == CURLSOCKTYPE_IPCXN) static_cast<HTTPClient*>(self)->socket_ = fd;
  return CURL_SOCKOPT_OK;
}

// libcurl sends a request again on a new connection when a kept one gave no
// reply at all. A get may go again; a write may have taken effect, so it is
// not sent twice: it ends unanswered.
int HTTPClient::OnRequestStart(void* self, char*, char*, int, int) {
  auto* client = static_cast<HTTPClient*>(self);
  // Runs each time a request is about to go out. For a PUT the first call makes starts_ 1 and
  // passes, a resend makes it 2 and is stopped; a GET passes both times.
  if (++client->starts_ > 1 && client->isWrite_) {
    client->resendRefused_ = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

int HTTPClient::OnCloseSocket(void* self, curl_socket_t fd) {
  auto* client = static_cast<HTTPClient*>(self);
  // Compared first, so that closing some other socket does not make the client forget the one in
  // use.
  if (client->socket_ == fd) client->socket_ = CURL_SOCKET_BAD;
  return close(fd);
}

void HTTPClient::QuickAck() const {
#ifdef TCP_QUICKACK
  if (!quickAck_ || socket_ == CURL_SOCKET_BAD) return;
  int on = 1;
  // The result is ignored: this only affects how soon acknowledgements go out, and the exchange
  // works without it.
  setsockopt(socket_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#endif
}

common::Result<HTTPClient::Reply> HTTPClient::Send(std::string_view method, const std::string& url,
                                                   std::string_view body,
                                                   const std::string& username,
                                                   const std::string& password, bool headersOnly,
                                                   std::string_view serverName) {
  // Every error text uses this form of the URL, from which the password has been redacted.
  std::string shownURL = Quote(Redact(url, password));
  auto fail = [&](std::string_view reason) {
    return common::Error(OperationName(method) + " " + shownURL + ": " + std::string(reason));
  };
  // Cleared before the first return, so that VerifyFailed does not report an earlier request's
  // certificate.
  verifyFailure_.reset();
  // The method is written into the request line as given, so a blank or a line break in it would
  // change the request itself.
  if (!IsToken(method)) return common::Error("invalid method " + Quote(method));
  common::Result<URLParts> parsed = ParseURL(url);
  if (!parsed) return common::Error("parse " + shownURL + ": " + parsed.error().message());
  // These three come before any use of api_ or curl_, which are null after a failed load or handle
  // creation.
  if (!loadError_.empty()) return fail(loadError_);
  if (!curl_) return fail("cannot create an HTTP client");
  if (!setupError_.empty()) return fail(setupError_);

  headersOnly_ = headersOnly;
  // Without TLS settings basic authentication is used; with them it depends on their flag.
  if (!tls_ || tls_->basicAuth) {
    std::string authorization = "Authorization: Basic " + Base64(username + ":" + password);
    // slist_append copies the text, so the local string may go. It also adds to the list that is
    // there, which is why Rearm empties headers_ between requests.
    headers_ = api_->slist_append(headers_, authorization.c_str());
  }
  headers_ = api_->slist_append(headers_, "Accept: application/json");
  headers_ = api_->slist_append(headers_, "Content-Type: application/json");
  // A name without a value removes the header, so libcurl does not hold a larger body back to wait
  // for "100 Continue".
  headers_ = api_->slist_append(headers_, "Expect:");
  api_->easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
  std::string target = Redirect(url, *parsed, serverName);
  api_->easy_setopt(curl_, CURLOPT_URL, target.c_str());
  // HEAD needs its own option: as a mere custom method libcurl would wait for the body that
  // Content-Length announces.
  if (method == "HEAD") {
    api_->easy_setopt(curl_, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || !body.empty()) {
    // A body turns the request into a POST in libcurl, so even a GET with a body has to name its
    // method. A plain GET is the default.
    api_->easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, std::string(method).c_str());
  }
  if (!body.empty()) {
    // The size must be set before the copy below; otherwise libcurl would measure the body with
    // strlen and cut it at a NUL byte.
    api_->easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    api_->easy_setopt(curl_, CURLOPT_COPYPOSTFIELDS, std::string(body).c_str());
  }

  // Emptied so that text found here after the transfer belongs to this transfer.
  errorBuffer_[0] = '\0';
  nothingSent_ = notReached_ = unanswered_ = resendRefused_ = false;
  isWrite_ = method != "GET" && method != "HEAD";
  starts_ = 0;
  // A stop asked for before the start ends the request without opening a connection.
  if (ShouldEnd()) return fail(kCancelled);
  CURLcode rc = api_->easy_perform(curl_);
  // Tested before the abort code, because the refusal in OnRequestStart ends the transfer with
  // that same code and would read as a cancellation.
  if (resendRefused_) {
    unanswered_ = true;
    return fail("the kept connection closed without a reply");
  }
  if (rc == CURLE_ABORTED_BY_CALLBACK) return fail(kCancelled);
  // OnBody stopped the transfer, which libcurl reports as a plain write error; the flag gives the
  // real cause.
  if (tooLarge_) return fail("reply body larger than the limit of " + SizeText(replyLimit_));
  // Refused or unreachable: no connection, so no byte of the request left.
  nothingSent_ = rc == CURLE_COULDNT_CONNECT;
  // A write error after stoppedEarly_ is the normal end of an exchange that a callback cut short
  // once it had enough.
  if (rc != CURLE_OK && !(stoppedEarly_ && rc == CURLE_WRITE_ERROR)) {
    // The bytes sent tell two failures apart: a failed TLS handshake leaves 0, so the request was
    // not reached; a time limit after 300 bytes with no status line leaves it unanswered.
    long requestBytes = 0;
    api_->easy_getinfo(curl_, CURLINFO_REQUEST_SIZE, &requestBytes);
    notReached_ = requestBytes == 0;
    // A status line that came is a reply, if a broken one.
    unanswered_ = requestBytes > 0 && lastStatus_ == 0;
    if (rc == CURLE_PEER_FAILED_VERIFICATION) {
      std::string host = serverName.empty() ? parsed->host : std::string(serverName);
      // The brackets of an IPv6 literal belong to the URL and not to the name in a certificate.
      if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
      verifyFailure_ = Diagnose(target, std::move(host));
    }
    return fail(errorBuffer_[0] ? std::string_view(errorBuffer_) : api_->easy_strerror(rc));
  }
  // libcurl writes through a pointer to long, so the wider field of the reply cannot be passed
  // directly.
  long code = 0;
  api_->easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
  reply_.code = code;
  return std::move(reply_);
}

// libcurl calls this for each head line, the status line and the closing blank line included.
// After an interim head such as 100, the next status line replaces what the first one set.
// Returning another number than was passed in ends the transfer.
size_t HTTPClient::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<HTTPClient*>(self);
  client->QuickAck();
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) {
    // End of a head; a final one (not 1xx) ends a headers-only exchange.
    bool final = client->lastStatus_ >= 200;
    client->atHeadStart_ = true;
    if (final && client->headersOnly_) {
      // The 0 makes easy_perform fail with a write error, which Send accepts because of
      // stoppedEarly_.
      client->stoppedEarly_ = true;
      return 0;
    }
  } else if (!client->headersOnly_ && client->lastStatus_ >= 200 && client->reply_.body.empty() &&
             HasNameCaseless(line, "content-length:")) {
    // One allocation for the body when its length is announced, never beyond the limit.
    uint64_t length = 0;
    // 15 is the length of "content-length:".
    for (char c : line.substr(15)) {
      if (c == ' ' || c == '\t') continue;
      // Stopping above 2^40 keeps the multiplication below far from overflowing 64 bits, however
      // many digits the server sends.
      if (!IsDigit(c) || length > (uint64_t{1} << 40)) break;
      length = length * 10 + static_cast<uint64_t>(c - '0');
    }
    client->announcedLength_ = length;
    client->reply_.body.reserve(
        static_cast<size_t>(std::min<uint64_t>(length, client->replyLimit_)));
  } else if (client->atHeadStart_ && line.substr(0, 5) == "HTTP/") {
    // Further lines of the same head can then no longer replace the status.
    client->atHeadStart_ = false;
    // The status text is what follows the protocol and the blanks: "404 Not Found".
    size_t blank = line.find(' ');
    std::string_view status = blank == std::string_view::npos ? "" : line.substr(blank);
    while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
    client->reply_.statusText = std::string(status);
    client->lastStatus_ = 0;
    // Reads at most three digits: "404 Not Found" goes 4, 40, 404. Without a leading digit the
    // status stays 0, which counts as neither a final head nor a reply.
    for (size_t i = 0; i < status.size() && i < 3 && IsDigit(status[i]); ++i) {
      client->lastStatus_ = client->lastStatus_ * 10 + (status[i] - '0');
    }
  }
  return size * count;
}

bool HTTPClient::ShouldEnd() const {
  return aborted_->load() || (stopped_ != nullptr && stopped_->load());
}

int HTTPClient::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero result makes libcurl end the transfer as aborted by a callback, which Send reports
  // as cancelled.
  auto* client = static_cast<HTTPClient*>(self);
  client->QuickAck();
  return client->ShouldEnd() ? 1 : 0;
}

size_t HTTPClient::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* client = static_cast<HTTPClient*>(self);
  client->QuickAck();
  std::string_view chunk(data, size * count);
  // Counted before anything is trimmed, to be comparable with Content-Length.
  client->bodyBytes_ += chunk.size();
  // Chunks may split the JSON anywhere; the scanner carries its state from one to the next and
  // gives an end relative to this chunk.
  size_t end = client->scanner_.Feed(chunk);
  size_t kept = end == std::string_view::npos ? chunk.size() : end;
  // The subtraction cannot wrap, because this test keeps the body from growing past the limit.
  // Bytes after the first value do not count toward it.
  if (kept > client->replyLimit_ - client->reply_.body.size()) {
    client->tooLarge_ = true;
    return 0;
  }
  if (end == std::string_view::npos) {
    client->reply_.body.append(chunk);
    return chunk.size();
  }
  // The first value is complete; what follows it is not needed.
  client->reply_.body.append(chunk.substr(0, end));
  // A body that ends here too ends as usual, so that a kept connection stays.
  if (client->bodyBytes_ == client->announcedLength_) return chunk.size();
  // Example: a chunk of {"a":1} and a newline has its end at 7 of 8 bytes. With Content-Length 8
  // the line above ends it normally; with a longer or no announced length the transfer is cut
  // here.
  client->stoppedEarly_ = true;
  return 0;
}

}  // namespace apiclient
