// Peak memory of one large reply read through the project's API client.
//
//   reply_bench --url BASE_URL --user U --password P --op records|names [--name N]
//
// records: the get of host N as a refresh makes it, its reply decoded into
//          the generic value that the reader reads.
// names:   ListObjectNames("hosts", ""), the listing behind korvia2_hosts.
//
// Prints one JSON object on stdout: the resident memory before the request
// and the peak (VmHWM) after it, in KiB, the records or names read, and the
// wall time.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "apiclient/client.h"

namespace {

long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string url, user, password, op = "records", name = "bench-big";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k == "--url") url = argv[i + 1];
    if (k == "--user") user = argv[i + 1];
    if (k == "--password") password = argv[i + 1];
    if (k == "--op") op = argv[i + 1];
    if (k == "--name") name = argv[i + 1];
  }
  if (url.empty() || (op != "records" && op != "names")) {
    std::printf(
        "{\"error\":\"usage: reply_bench --url URL --user U --password P --op records|names\"}\n");
    return 2;
  }
  auto server = apiclient::New(user, password, url, /*allowUnverifiedSSL=*/true);
  // The client's one-time set-up happens before the baseline.
  if (auto err = server->Connect()) {
    std::printf("{\"error\":\"connect failed\"}\n");
    return 1;
  }
  long baseline = StatusKiB("VmRSS");
  auto t0 = std::chrono::steady_clock::now();
  size_t count = 0;
  std::string error;
  if (op == "records") {
    auto hosts = server->GetObject("hosts", "host name", name);
    if (hosts)
      count = hosts->results.isArray() ? hosts->results.asArray().size() : 0;
    else
      error = hosts.error().message();
  } else {
    auto names = server->ListObjectNames("hosts", "");
    if (names)
      count = names->size();
    else
      error = names.error().message();
  }
  double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  long peak = StatusKiB("VmHWM");
  if (!error.empty()) {
    for (char& c : error) {
      if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    std::printf("{\"error\":\"%s\"}\n", error.substr(0, 300).c_str());
    return 1;
  }
  std::printf("{\"baseline_kib\":%ld,\"peak_kib\":%ld,\"count\":%zu,\"wall_ms\":%.1f}\n", baseline,
              peak, count, ms);
  return 0;
}
