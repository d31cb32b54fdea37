/*
 * Starts a Python HTTPS server as a child process, learns its address from one line of JSON on the
 * child's stdout, and steers it from then on through HTTP requests to a separate control URL.
 * Start builds the arguments, forks, waits for the ready line and fills in the object, which from
 * the fork on owns the process and the write end of its stdin. The public control calls go through
 * control(), which turns a transport error or a status outside 2xx into an exception. The
 * destructor closes the pipe before it ends and reaps the child.
 */
#include "support/fake_server.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#ifndef KORVIA2_SOURCE_DIR
#error "KORVIA2_SOURCE_DIR must be defined"
#endif

namespace testsupport {
namespace {

constexpr const char* kScript = KORVIA2_SOURCE_DIR "/tests/fake_server/fake_korvia2.py";
constexpr auto kReadyTimeout = std::chrono::seconds(10);

// Folds ASCII letters alone, so the result doesn't depend on the locale. The length check comes
// first and keeps b[i] in range.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Keeps the unreserved URL characters and writes other bytes as %XX, so a name stays a single path
// segment: "a b/c" becomes "a%20b%2Fc". The loop variable is unsigned because a negative char
// shifted right by 4 would index before the start of `hex`.
std::string PercentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// libcurl may deliver one reply in several pieces, hence the append. Returning anything but the
// full byte count would make libcurl abort the transfer.
size_t AppendToString(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Start calls this before it creates a server, so control() can rely on libcurl being initialised.
// The once flag keeps parallel Starts from running the global setup twice.
void GlobalCurlInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The guard matters: kill() with 0 or -1 would signal the whole process group, or every process
// the user may signal. After SIGTERM the child is polled every 10 ms for up to 2 s. A waitpid
// error other than EINTR means there is no child left to wait for.
void Reap(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  // SIGKILL can't be ignored, so a blocking wait is enough here; it repeats only when a signal
  // interrupts it.
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// A header sent with an empty value also gives "", so use headerCount to tell it from a missing
// one.
std::string LoggedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return "";
}

int LoggedRequest::headerCount(std::string_view name) const {
  int n = 0;
  for (const auto& h : headers) {
    if (EqualsIgnoreCase(h.first, name)) ++n;
  }
  return n;
}

std::unique_ptr<FakeServer> FakeServer::Start(Options options) {
  GlobalCurlInit();
  std::vector<std::string> args = {"/usr/bin/python3", kScript,      "--user",
                                   options.user,       "--password", options.password};
  if (options.floatNumbers) args.push_back("--float-numbers");
  if (options.noTLSResumption) args.push_back("--no-tls-resumption");
  if (options.smallRecords) args.push_back("--small-records");
  if (!options.caCertPath.empty()) {
    args.insert(args.end(), {"--ca-cert", options.caCertPath, "--ca-key", options.caKeyPath});
  }
  for (const std::string& name : options.tlsNames) args.insert(args.end(), {"--tls-name", name});
  // argv points into the strings of `args`, which must not change from here to execv. Both are
  // built before the fork because allocating memory in the child could deadlock if another thread
  // held the allocator's lock. execv needs the closing null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child reads its stdin from in[0] and writes its stdout to out[1]; the parent keeps in[1]
  // and out[0]. O_CLOEXEC stops programs started elsewhere in the test process from inheriting
  // these ends.
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error(ErrnoText("fake server: pipe"));
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error(ErrnoText("fake server: pipe"));
  }
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    throw std::runtime_error(ErrnoText("fake server: fork"));
  }
  if (pid == 0) {
    // Only async-signal-safe calls here: the test process may have threads.
    dup2(in[0], 0);
    // The copies dup2 makes on 0 and 1 don't carry the close-on-exec flag, so they survive execv.
    dup2(out[1], 1);
    // Closes descriptors from 3 up, including those the test process opened without close-on-exec.
    close_range(3, ~0U, 0);
    execv(argv[0], argv.data());
    // Reached only if execv failed. _exit skips the exit handlers and stdio buffers inherited from
    // the parent, which then sees end of file on the pipe and throws for the missing ready line.
    _exit(127);
  }
  close(in[0]);
  // With this copy left open, a child that died early would never produce end of file, and the
  // loop below would wait out its full 10 s.
  close(out[1]);

  // From here on an exception destroys `server`, which closes the pipe and reaps the child. The
  // constructor is private, so make_unique can't be used.
  std::unique_ptr<FakeServer> server(new FakeServer());
  server->options_ = std::move(options);
  server->pid_ = pid;
  server->stdinFd_ = in[1];

  std::string line;
  auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
  // The ready line may arrive in pieces. The time left is computed anew on each pass, so neither
  // partial data nor EINTR extends the 10 s. Timeout, error and end of file all just leave the
  // loop; the parse below then judges whatever was read.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[4096];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  // The server redirects its stdout to /dev/null after the ready line.
  close(out[0]);
  // Without a newline, find gives npos and substr passes on the whole text. Empty or cut-off text
  // and missing keys all end in the same exception, which quotes what the child printed.
  try {
    auto ready = nlohmann::json::parse(line.substr(0, line.find('\n')));
    server->port_ = ready.at("port").get<int>();
    server->baseURL_ = ready.at("base_url").get<std::string>();
    server->rootURL_ = ready.at("root_url").get<std::string>();
    server->controlURL_ = ready.at("control_url").get<std::string>();
    server->certPath_ = ready.at("cert_path").get<std::string>();
  } catch (const std::exception& e) {
    throw std::runtime_error("fake server did not start: bad ready line '" + line +
                             "': " + e.what());
  }
  return server;
}

FakeServer::~FakeServer() {
  // The write end stays open as long as the object lives, so the child's stdin reaches end of file
  // here, or earlier if the test process dies.
  if (stdinFd_ >= 0) close(stdinFd_);
  Reap(pid_);
}

std::string FakeServer::baseURL() const { return baseURL_; }
std::string FakeServer::rootURL() const { return rootURL_; }
int FakeServer::port() const { return port_; }
std::string FakeServer::certPath() const { return certPath_; }
const FakeServer::Options& FakeServer::options() const { return options_; }

std::string FakeServer::control(const std::string& method, const std::string& path,
                                const std::string& body) {
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("fake server control: curl_easy_init failed");
  std::string reply;
  std::string url = controlURL_ + path;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which matters in a process with threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Ignores proxy settings from the environment, which could otherwise capture requests to the
  // loopback address.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 15L);
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // CUSTOMREQUEST replaces just the method word; setting POSTFIELDS is what makes libcurl send a
  // body. GET and DELETE therefore ignore `body`. libcurl doesn't copy the data, so `body` must
  // stay alive until the transfer ends. The explicit size permits empty bodies and embedded null
  // bytes.
  if (method != "GET" && method != "DELETE") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendToString);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // Freed before the checks below, so that their exceptions leak nothing. The header list may not
  // be freed before the transfer is over.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) {
    throw std::runtime_error("fake server control " + method + " " + path + ": " +
                             curl_easy_strerror(rc));
  }
  if (status < 200 || status > 299) {
    throw std::runtime_error("fake server control " + method + " " + path + ": HTTP " +
                             std::to_string(status) + ": " + reply);
  }
  return reply;
}

// Fields read with at() are required and throw when missing; those read with value() fall back to
// a default.
std::vector<LoggedRequest> FakeServer::requests() {
  auto doc = nlohmann::json::parse(control("GET", "/requests"));
  std::vector<LoggedRequest> out;
  for (const auto& item : doc) {
    LoggedRequest r;
    r.method = item.at("method").get<std::string>();
    r.path = item.at("path").get<std::string>();
    r.body = item.at("body").get<std::string>();
    r.tlsResumed = item.value("tls_resumed", false);
    r.clientPort = item.value("client_port", 0);
    // `item` is const, and its operator[] may not be used with a missing key, so contains() must
    // come first. A null leaves clientCN empty.
    if (item.contains("client_cn") && item["client_cn"].is_string()) {
      r.clientCN = item["client_cn"].get<std::string>();
    }
    for (const auto& h : item.at("headers"))
      r.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
    out.push_back(std::move(r));
  }
  return out;
}

void FakeServer::clearRequests() { control("DELETE", "/requests"); }
void FakeServer::addFault(const std::string& ruleJson) { control("POST", "/faults", ruleJson); }
void FakeServer::clearFaults() { control("DELETE", "/faults"); }

// The name is percent-encoded but `kind` goes into the path as it stands. `attrsJson` is sent
// unchanged.
void FakeServer::plantObject(const std::string& kind, const std::string& name,
                             const std::string& attrsJson) {
  control("PUT", "/objects/" + kind + "/" + PercentEncode(name), attrsJson);
}

void FakeServer::plantTemplate(const std::string& kind, const std::string& name,
                               const std::string& attrsJson) {
  control("PUT", "/templates/" + kind + "/" + PercentEncode(name), attrsJson);
}

void FakeServer::patchObject(const std::string& kind, const std::string& name,
                             const std::string& attrsJson) {
  control("PATCH", "/objects/" + kind + "/" + PercentEncode(name), attrsJson);
}

void FakeServer::removeObject(const std::string& kind, const std::string& name) {
  control("DELETE", "/objects/" + kind + "/" + PercentEncode(name));
}

std::string FakeServer::objectsJson() { return control("GET", "/objects"); }

std::string FakeServer::modelJson() { return control("GET", "/model"); }

void FakeServer::setFloatNumbers(bool on) {
  control("PUT", "/settings", on ? R"({"float_numbers":true})" : R"({"float_numbers":false})");
}

// The list is spliced in as raw JSON: ["a"] gives {"frozen_attrs":["a"]}.
void FakeServer::setFrozenAttrs(const std::string& namesJson) {
  control("PUT", "/settings", R"({"frozen_attrs":)" + namesJson + "}");
}

void FakeServer::setValidateReferences(bool on) {
  control("PUT", "/settings",
          std::string(R"({"validate_references":)") + (on ? "true" : "false") + "}");
}

void FakeServer::reset() { control("POST", "/reset", ""); }

// Reads the number after the first colon of the reply: {"x": 3} gives 3, since atoi skips the
// space and stops at the brace. A reply without a colon counts as 0.
int FakeServer::closeKept() {
  std::string reply = control("POST", "/close-kept", "");
  size_t colon = reply.find(':');
  return colon == std::string::npos ? 0 : std::atoi(reply.c_str() + colon + 1);
}

void FakeServer::setKeepAlive(bool on) {
  control("PUT", "/settings", std::string(R"({"keep_alive":)") + (on ? "true" : "false") + "}");
}

// std::to_string writes six decimals, so 0.5 is sent as 0.500000.
void FakeServer::setKeepAliveTimeout(double seconds) {
  control("PUT", "/settings", R"({"keep_alive_timeout":)" + std::to_string(seconds) + "}");
}

int UnusedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(ErrnoText("UnusedLoopbackPort: socket"));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname then reads the choice back into `addr`,
  // in network byte order.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error(ErrnoText("UnusedLoopbackPort: bind"));
  }
  close(fd);  // bound but never listened on: connections to it are refused
  return ntohs(addr.sin_port);
}

}  // namespace testsupport
