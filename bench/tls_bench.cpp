// What the TLS set-up costs per request with verified TLS and a client
// certificate, against the fake server serving a certificate that a test CA
// signed:
//
//   tls_bench [--count N]
//
// Each request is a GET of one host through the API client's HTTPS client,
// a new client per request as the provider makes them: with a full
// handshake (no session to resume), with the session of an earlier request
// resumed (the provider's default), and on one kept connection
// (reuse_connections). Each of these three ways with a password over
// unverified TLS (insecure_skip_tls_verify, the figure to compare with), a
// password verified against the CA, and the client certificate alone,
// verified against the CA. Prints one JSON object: per way, the median wall
// time and the client's CPU time per request, in milliseconds.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/http_client.h"
#include "apiclient/tls_session_cache.h"
#include "support/fake_server.h"
#include "support/test_pki.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuMs() {
  rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
         (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
}

struct Figures {
  double medianMs = 0;
  double cpuMs = 0;
};

enum class Connections { Full, Resumed, Kept };

// `count` GETs of `url` with `tls` (null: a password over unverified TLS).
Figures Measure(const std::string& url, std::shared_ptr<const apiclient::TLSSettings> tls,
                Connections how, int count) {
  std::atomic<bool> aborted{false};
  auto api = apiclient::Curl();
  if (!api) throw std::runtime_error(api.error().message());
  std::shared_ptr<apiclient::TLSSessionCache> sessions =
      how == Connections::Full ? nullptr : apiclient::TLSSessionCache::New(**api);
  bool unverified = tls == nullptr;
  std::string name = tls && !tls->serverNames.empty() ? tls->serverNames[0] : "";
  std::unique_ptr<apiclient::HTTPClient> kept;
  auto send = [&] {
    std::unique_ptr<apiclient::HTTPClient> fresh;
    apiclient::HTTPClient* client = nullptr;
    if (how == Connections::Kept && kept) {
      kept->Rearm(nullptr, 60000, apiclient::kReplyLimitBytes);
      client = kept.get();
    } else {
      fresh = std::make_unique<apiclient::HTTPClient>(unverified, 60000, &aborted, nullptr,
                                                      apiclient::kReplyLimitBytes, sessions,
                                                      how == Connections::Kept, 0, tls);
      client = fresh.get();
    }
    auto reply = client->Send("GET", url, "", "root", "secret", apiclient::BodyMode::Json, name);
    if (!reply || reply->code != 200) {
      throw std::runtime_error("GET failed: " +
                               (reply ? std::to_string(reply->code) : reply.error().message()));
    }
    if (how == Connections::Kept && !kept) kept = std::move(fresh);
  };
  send();  // the first one opens the session or the connection the others use
  std::vector<double> wall;
  double cpu0 = CpuMs();
  for (int i = 0; i < count; ++i) {
    auto t0 = Clock::now();
    send();
    wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  double cpu = (CpuMs() - cpu0) / count;
  std::sort(wall.begin(), wall.end());
  return Figures{wall[wall.size() / 2], cpu};
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--count") count = std::stoi(argv[i + 1]);
  }
  try {
    testsupport::TempFolder folder;
    auto ca = testsupport::MakeCertificate({.commonName = "Bench Cluster CA", .isCA = true});
    auto client = testsupport::MakeCertificate({.commonName = "bench-client"}, &ca);
    testsupport::FakeServer::Options o;
    o.caCertPath = folder.Write("ca.crt", ca.certificatePem);
    o.caKeyPath = folder.Write("ca.key", ca.keyPem);
    o.tlsNames = {"master1.korvia2.test"};
    auto fake = testsupport::FakeServer::Start(o);
    fake->plantObject("apiusers", "bench", R"({"client_cn":"bench-client"})");
    fake->plantObject("hosts", "bench-get", R"({"address":"192.0.2.1"})");
    std::string url = fake->baseURL() + "/objects/hosts/bench-get";

    auto password = std::make_shared<apiclient::TLSSettings>();
    password->caCertificates = ca.certificatePem;
    password->serverNames = {"master1.korvia2.test"};
    auto certificate = std::make_shared<apiclient::TLSSettings>(*password);
    certificate->clientCertificate = client.certificatePem;
    certificate->clientKey = client.keyPem;
    certificate->basicAuth = false;

    struct Way {
      const char* name;
      std::shared_ptr<const apiclient::TLSSettings> tls;
    } ways[] = {{"unverified_password", nullptr},
                {"verified_password", password},
                {"verified_client_certificate", certificate}};
    std::string out = "{\"count\":" + std::to_string(count);
    for (const Way& w : ways) {
      for (auto [how, label] :
           {std::pair{Connections::Full, "full_handshake"},
            std::pair{Connections::Resumed, "resumed"}, std::pair{Connections::Kept, "kept"}}) {
        Figures f = Measure(url, w.tls, how, count);
        char buf[200];
        std::snprintf(buf, sizeof buf, ",\"%s_%s\":{\"median_ms\":%.3f,\"cpu_ms\":%.3f}", w.name,
                      label, f.medianMs, f.cpuMs);
        out += buf;
      }
    }
    std::printf("%s}\n", out.c_str());
  } catch (const std::exception& e) {
    std::printf("{\"error\":\"%s\"}\n", e.what());
    return 1;
  }
  return 0;
}
