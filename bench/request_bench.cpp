// Cost of one request against the fake server on loopback, one new
// connection per request as the provider makes them.
//
//   request_bench --url BASE_URL --user U --password P [--count N] [--gets-only]
//
// With --gets-only, only the get of one planted host, timed in four ways:
// quick acknowledgements on and off (the benchmark build's
// KORVIA2_BENCH_QUICKACK), each with a new connection per request and with
// kept connections (reuse_connections).
//
// 1. Through the project's API client: the create of a host (a PUT of the
//    body a korvia2_host sends and the GET that reads it back), its get and
//    its delete, each timed whole, with the client's own CPU time per call.
// 2. Through libcurl with the API client's settings (a new easy handle per
//    request, HTTP/1.1, no reuse, no proxy, unverified TLS as with
//    insecure_skip_tls_verify): a PUT and a GET, split by curl's timers into
//    TCP connect, TLS handshake, and request to reply; and a GET on handles
//    that share TLS sessions, to time a resumed handshake.
//
// Prints one JSON object on stdout.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "apiclient/client.h"
#include "apiclient/connection_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuMs() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

std::string NumList(const std::vector<double>& v) {
  std::string out = "[";
  char buf[32];
  for (size_t i = 0; i < v.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%s%.4g", i ? "," : "", v[i]);
    out += buf;
  }
  return out + "]";
}

struct Series {
  std::vector<double> wall;
  double cpuMs = 0;
};

template <class F>
void Timed(Series& s, F f) {
  double c0 = CpuMs();
  auto t0 = Clock::now();
  f();
  s.wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  s.cpuMs += CpuMs() - c0;
}

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

struct CurlTimes {
  std::vector<double> connect, tls, reply, total;
};

// One request on a new handle, with the settings of the API client.
// With `share`, the handle resumes the TLS sessions held there.
void CurlRequest(const std::string& method, const std::string& url, const std::string& body,
                 const std::string& auth, CurlTimes& t, CURLSH* share = nullptr) {
  CURL* c = curl_easy_init();
  if (c == nullptr) throw std::runtime_error("curl_easy_init");
  if (share != nullptr) curl_easy_setopt(c, CURLOPT_SHARE, share);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 60000L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Discard);
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, auth.c_str());
  headers = curl_slist_append(headers, "Accept: application/json");
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  if (method != "GET") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!body.empty()) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  CURLcode rc = curl_easy_perform(c);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  curl_off_t connect = 0, app = 0, pre = 0, start = 0, total = 0;
  curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connect);
  curl_easy_getinfo(c, CURLINFO_APPCONNECT_TIME_T, &app);
  curl_easy_getinfo(c, CURLINFO_PRETRANSFER_TIME_T, &pre);
  curl_easy_getinfo(c, CURLINFO_STARTTRANSFER_TIME_T, &start);
  curl_easy_getinfo(c, CURLINFO_TOTAL_TIME_T, &total);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  if (rc != CURLE_OK || code != 200) {
    throw std::runtime_error(method + " " + url + ": " + curl_easy_strerror(rc) + ", status " +
                             std::to_string(code));
  }
  t.connect.push_back(connect / 1e3);
  t.tls.push_back((app - connect) / 1e3);
  t.reply.push_back((start - pre) / 1e3);
  t.total.push_back(total / 1e3);
}

std::string Base64(const std::string& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned n =
        (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
    out += {a[n >> 18 & 63], a[n >> 12 & 63], a[n >> 6 & 63], a[n & 63]};
  }
  if (i + 1 == in.size()) {
    unsigned n = (unsigned char)in[i] << 16;
    out += {a[n >> 18 & 63], a[n >> 12 & 63], '=', '='};
  } else if (i + 2 == in.size()) {
    unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
    out += {a[n >> 18 & 63], a[n >> 12 & 63], a[n >> 6 & 63], '='};
  }
  return out;
}

// The create body of a korvia2_host with an address and a check command.
std::string HostBody(const std::string& name) {
  return R"({"name":")" + name +
         R"(","type":"Host","attrs":{"action_url":"","address":"192.0.2.1","address6":"",)"
         R"("check_command":"hostalive","display_name":"","groups":[],"notes":"","notes_url":"",)"
         R"("templates":[],"vars":{}},"meta":{},"stuct":{}})";
}

// The host `name`: created, read or deleted; an exception when that fails.
void CreateHost(apiclient::Server& server, const std::string& name) {
  auto r = server.CreateObject("hosts", "host name", name, HostBody(name),
                               [&] { return server.GetObject("hosts", "host name", name); });
  if (!r || r->empty()) throw std::runtime_error("the create of host " + name + " failed");
}
void GetHost(apiclient::Server& server, const std::string& name) {
  auto r = server.GetObject("hosts", "host name", name);
  if (!r || r->empty()) throw std::runtime_error("the get of host " + name + " failed");
}
void DeleteHost(apiclient::Server& server, const std::string& name) {
  if (auto err = server.DeleteObject("hosts", "host name", name, true)) {
    throw std::runtime_error(err->message());
  }
}

}  // namespace

// The get of host `name`, `count` times, in the four ways of --gets-only.
std::string GetSeries(const std::string& url, const std::string& user, const std::string& password,
                      int count, const std::string& name) {
  std::string out = "{";
  for (bool quickAck : {true, false}) {
    for (bool reuse : {false, true}) {
      setenv("KORVIA2_BENCH_QUICKACK", quickAck ? "on" : "off", 1);
      auto server = apiclient::New(user, password, url, /*allowUnverifiedSSL=*/true);
      if (reuse) server->ReuseConnections(apiclient::ConnectionPool::kDefaultSize);
      if (auto err = server->Connect()) throw std::runtime_error(err->message());
      // The first GET opens the connection that the others may keep.
      GetHost(*server, name);
      Series s;
      for (int i = 0; i < count; ++i) {
        Timed(s, [&] { GetHost(*server, name); });
      }
      std::sort(s.wall.begin(), s.wall.end());
      char buf[160];
      std::snprintf(buf, sizeof buf,
                    "%s\"quickack_%s_%s\":{\"median_ms\":%.4g,\"cpu_ms_per_call\":%.4g}",
                    out.size() > 1 ? "," : "", quickAck ? "on" : "off", reuse ? "kept" : "new",
                    s.wall[s.wall.size() / 2], s.cpuMs / count);
      out += buf;
    }
  }
  unsetenv("KORVIA2_BENCH_QUICKACK");
  return out + "}";
}

int main(int argc, char** argv) {
  std::string url, user, password;
  int count = 200;
  bool getsOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--gets-only") getsOnly = true;
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--gets-only") {
      --i;
      continue;
    }
    if (k == "--url")
      url = argv[i + 1];
    else if (k == "--user")
      user = argv[i + 1];
    else if (k == "--password")
      password = argv[i + 1];
    else if (k == "--count")
      count = std::stoi(argv[i + 1]);
  }
  if (url.empty()) {
    std::printf("{\"error\":\"usage: request_bench --url URL --user U --password P\"}\n");
    return 2;
  }
  try {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    auto server = apiclient::New(user, password, url, /*allowUnverifiedSSL=*/true);
    // One untimed exchange first: the client's one-time set-up.
    if (auto err = server->Connect()) throw std::runtime_error(err->message());
    if (getsOnly) {
      CreateHost(*server, "bench-get");
      std::printf("{\"count\":%d,\"gets\":%s}\n", count,
                  GetSeries(url, user, password, count, "bench-get").c_str());
      return 0;
    }

    Series create, get, del;
    for (int i = 0; i < count; ++i) {
      std::string name = "bench-request-" + std::to_string(i);
      Timed(create, [&] { CreateHost(*server, name); });
      Timed(get, [&] { GetHost(*server, name); });
    }
    for (int i = 0; i < count; ++i) {
      std::string name = "bench-request-" + std::to_string(i);
      Timed(del, [&] { DeleteHost(*server, name); });
    }

    std::string auth = "Authorization: Basic " + Base64(user + ":" + password);
    CurlTimes put, got, gone;
    for (int i = 0; i < count; ++i) {
      std::string path = url + "/objects/hosts/bench-curl-" + std::to_string(i);
      CurlRequest("PUT", path,
                  "{\"attrs\":{\"address\":\"192.0.2.1\",\"check_command\":\"hostalive\"}}", auth,
                  put);
      CurlRequest("GET", path, "", auth, got);
    }
    for (int i = 0; i < count; ++i) {
      CurlRequest("DELETE", url + "/objects/hosts/bench-curl-" + std::to_string(i) + "?cascade=1",
                  "", auth, gone);
    }
    // The same GET on handles that share TLS sessions, as the API client's do.
    CurlTimes resumed;
    CURLSH* share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    CurlTimes warmup;
    CurlRequest("GET", url, "", auth, warmup, share);
    for (int i = 0; i < count; ++i) CurlRequest("GET", url, "", auth, resumed, share);
    curl_share_cleanup(share);
    auto times = [](const CurlTimes& t) {
      return "{\"connect_ms\":" + NumList(t.connect) + ",\"tls_ms\":" + NumList(t.tls) +
             ",\"reply_ms\":" + NumList(t.reply) + ",\"total_ms\":" + NumList(t.total) + "}";
    };
    auto series = [&](const Series& s) {
      return "{\"wall_ms\":" + NumList(s.wall) + ",\"cpu_ms_per_call\":" +
             std::to_string(s.cpuMs / std::max<size_t>(1, s.wall.size())) + "}";
    };
    std::printf(
        "{\"count\":%d,\"client\":{\"create\":%s,\"get\":%s,\"delete\":%s},"
        "\"curl\":{\"put\":%s,\"get\":%s,\"delete\":%s,\"get_resumed\":%s}}\n",
        count, series(create).c_str(), series(get).c_str(), series(del).c_str(), times(put).c_str(),
        times(got).c_str(), times(gone).c_str(), times(resumed).c_str());
  } catch (const std::exception& e) {
    std::string msg = e.what();
    for (char& ch : msg) {
      if (ch == '"' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) ch = ' ';
    }
    std::printf("{\"error\":\"%s\"}\n", msg.c_str());
    return 1;
  }
  return 0;
}
