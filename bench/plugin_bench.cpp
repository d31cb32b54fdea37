// Starts plugins the way Terraform does (cookie, protocol list, port range, a
// P-521 client certificate for mutual TLS) and measures them. Any plugin of
// protocol 5 will do: ours, the floor's bare server, or a Go provider.
//
//   plugin_bench startup --count N [--env K=V]... LABEL=exec:PATH|LABEL=plugin:PATH...
//       exec: time from exec to exit; plugin: time from exec to the
//       handshake line. The binaries take turns, after one warm-up round.
//   plugin_bench session --binary PATH [--env K=V]... [--set K=V]...
//                        [--schema-calls N]
//       one plugin: GetSchema repeatedly, PrepareProviderConfig and Configure
//       with the given settings (everything else null), then its resident
//       memory; ends it with the controller's Shutdown. A setting is written
//       as a bool where the schema says bool, as a string otherwise.
//
// Prints one JSON object on stdout.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "plugin.grpc.pb.h"
#include "support/plugin_identity.h"
#include "tfplugin5.grpc.pb.h"

// Runs plugin processes and reports timings and memory as JSON. main parses the arguments and
// hands them to Startup or Session; both build the child's environment with PluginEnv, start it
// with Spawn and take its handshake line with ReadLine and Parse. Startup kills a plugin as soon
// as the line is in, while Session goes on to open a TLS channel from that line, calls the
// provider, reads /proc and then shuts the plugin down. The /proc readers need a live process, so
// they must run before the shutdown.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- JSON output ---------------------------------------------------------

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Num(double v) {
  char buf[64];
  // Six significant digits: 1234.5678 is printed as 1234.57.
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string NumList(const std::vector<double>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    out += Num(v[i]);
  }
  return out + "]";
}

// ---- the host's client identity --------------------------------------------

// ---- starting a process ----------------------------------------------------

std::vector<std::string> PluginEnv(const std::map<std::string, std::string>& extra,
                                   const testsupport::ClientIdentity& id) {
  // Later writes to the map replace earlier ones, so the order sets the precedence: the inherited
  // environment first, then the fixed plugin variables, then extra. A --env setting can therefore
  // override any of them, and each name appears once in the result.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    size_t eq = kv.find('=');
    // Splitting at the first '=' keeps any further '=' in the value.
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  env["TF_PLUGIN_MAGIC_COOKIE"] =
      "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d6991ca9872b2";
  env["PLUGIN_PROTOCOL_VERSIONS"] = "5";
  env["PLUGIN_MIN_PORT"] = "10000";
  env["PLUGIN_MAX_PORT"] = "25000";
  env["PLUGIN_CLIENT_CERT"] = id.certificatePem;
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// Plain handles without a destructor: whoever calls Spawn must close out and reap pid.
struct Child {
  pid_t pid = -1;
  int out = -1;  // its standard output, or -1
};

Child Spawn(const std::string& path, const std::vector<std::string>& env, bool captureStdout) {
  int pipefd[2] = {-1, -1};
  // O_CLOEXEC keeps both pipe ends from leaking into the child. The copy that dup2 puts on the
  // child's stdout does not carry the flag, so that one stays open across exec.
  if (captureStdout && pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (captureStdout) {
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The pointers borrow from env and path, which must stay unchanged until posix_spawn returns.
  std::vector<char*> envp;
  for (const auto& s : env) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  Child c;
  int rc = posix_spawn(&c.pid, path.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent has to drop its write end. Otherwise read would never report end of file for a
  // child that exits without a line, and ReadLine would sit out its whole timeout.
  if (captureStdout) close(pipefd[1]);
  // posix_spawn returns the error number itself, which is why strerror gets rc and not errno.
  if (rc != 0) {
    if (captureStdout) close(pipefd[0]);
    throw std::runtime_error("cannot start " + path + ": " + std::strerror(rc));
  }
  c.out = captureStdout ? pipefd[0] : -1;
  return c;
}

// Returns the first line without its line ending. The result is empty on timeout, end of file, a
// read error or an empty first line, and callers treat all of these as no handshake. Bytes read
// past the newline are dropped.
std::string ReadLine(int fd, int timeoutMs) {
  std::string line;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (line.find('\n') == std::string::npos) {
    // The time left is worked out anew on each pass, so the timeout bounds the whole line and not
    // each single read.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  size_t nl = line.find('\n');
  if (nl == std::string::npos) return {};
  line.resize(nl);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

struct Handshake {
  std::string network, address, cert;
};

Handshake Parse(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  std::string item;
  while (std::getline(ss, item, '|')) f.push_back(item);
  if (f.size() < 6 || f[1] != "5" || f[4] != "grpc") {
    throw std::runtime_error("unexpected handshake line: " + line);
  }
  return Handshake{f[2], f[3], f[5]};
}

// Returns the exit code, or 128 plus the signal number as shells do (SIGTERM, 15, gives 143), or
// -1 if the process had to be killed at the deadline. It polls every 2 ms, so a time measured
// around it can be late by about that much.
int WaitExit(pid_t pid, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie.
  waitpid(pid, &status, 0);
  return -1;
}

// A Go plugin leaves its socket file behind when it is killed.
void RemoveSocket(const Handshake& h) {
  // The address is text printed by the plugin, so the path is removed only if it is itself a
  // socket. lstat does not follow a symbolic link, and a path that is already gone is skipped.
  struct stat st;
  if (h.network == "unix" && lstat(h.address.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
    unlink(h.address.c_str());
  }
}

// ---- msgpack of a configuration ----------------------------------------------

void Header(std::string& out, size_t n, uint8_t fix, uint8_t b16, uint8_t b32) {
  // Below 16 the count sits in the low bits of fix: 3 entries with fix 0x80 give the single byte
  // 0x83. Above that comes a marker byte and the count in big-endian order, so 300 is written as
  // b16, 0x01, 0x2c.
  if (n < 16) {
    out += static_cast<char>(fix | n);
  } else if (n < 65536) {
    out += static_cast<char>(b16);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
  } else {
    out += static_cast<char>(b32);
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((n >> s) & 0xff);
  }
}

// Strings have a short form up to 31 bytes and a one-byte length form, which Header lacks. A
// length of 5 gives 0xa5, and 40 gives 0xd9 0x28. n counts bytes, not characters.
void Str(std::string& out, const std::string& s) {
  size_t n = s.size();
  if (n < 32) {
    out += static_cast<char>(0xa0 | n);
  } else if (n < 256) {
    out += static_cast<char>(0xd9);
    out += static_cast<char>(n);
  } else if (n < 65536) {
    out += static_cast<char>(0xda);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
  } else {
    out += static_cast<char>(0xdb);
    for (int sh = 24; sh >= 0; sh -= 8) out += static_cast<char>((n >> sh) & 0xff);
  }
  out += s;
}

// A value for an attribute, written as the attribute's type asks: a bool
// for "bool", a string otherwise.
struct Setting {
  std::string text;
};

// Every attribute of the block: the given settings, null for the others;
// nested blocks empty (lists, sets, maps) or null (single).
void EncodeBlock(const tfplugin5::Schema::Block& block,
                 const std::map<std::string, Setting>* settings, std::string& out) {
  // The count must match the key and value pairs written below, or the reader would lose its
  // place. Two attributes and one nested block give 0x83, and each loop pass adds exactly one name
  // and one value.
  Header(out, block.attributes_size() + block.block_types_size(), 0x80, 0xde, 0xdf);
  for (const auto& a : block.attributes()) {
    Str(out, a.name());
    const Setting* given = nullptr;
    if (settings != nullptr) {
      auto it = settings->find(a.name());
      if (it != settings->end()) given = &it->second;
    }
    // given is null both without settings and for a name that was not set. The type is JSON text,
    // so the comparison below includes the quotes.
    if (given == nullptr) {
      out += static_cast<char>(0xc0);
    } else if (a.type() == "\"bool\"") {
      // Only the exact text true becomes true; other text becomes false.
      out += static_cast<char>(given->text == "true" ? 0xc3 : 0xc2);
    } else {
      Str(out, given->text);
    }
  }
  for (const auto& b : block.block_types()) {
    Str(out, b.type_name());
    switch (b.nesting()) {
      case tfplugin5::Schema::NestedBlock::LIST:
      case tfplugin5::Schema::NestedBlock::SET:
        out += static_cast<char>(0x90);
        break;
      case tfplugin5::Schema::NestedBlock::MAP:
        out += static_cast<char>(0x80);
        break;
      case tfplugin5::Schema::NestedBlock::GROUP:
        // A group is written out in full, with its attributes null. Passing nullptr keeps a
        // top-level setting from matching an attribute of the same name inside the group.
        EncodeBlock(b.block(), nullptr, out);
        break;
      default:
        out += static_cast<char>(0xc0);
    }
  }
}

// ---- /proc --------------------------------------------------------------------

std::map<std::string, long> StatusFields(pid_t pid) {
  // If the process is gone the file does not open and the map stays empty. Callers read it with
  // operator[], so a missing field shows up as 0.
  std::map<std::string, long> out;
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    if (key == "VmRSS" || key == "VmHWM" || key == "Threads" || key == "RssAnon" ||
        key == "RssFile" || key == "VmSize") {
      // atol skips the blanks after the colon and stops at the unit, so "VmRSS:   5120 kB" gives
      // 5120.
      out[key] = std::atol(line.c_str() + colon + 1);
    }
  }
  return out;
}

std::string SmapsRollup(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line, out = "{";
  bool first = true;
  while (std::getline(f, line)) {
    size_t colon = line.find(':');
    // The first line of smaps_rollup is an address range whose device number may contain a colon.
    // It has no " kB", so this test drops it.
    if (colon == std::string::npos || line.find(" kB") == std::string::npos) continue;
    out += (first ? "" : ",") + Quote(line.substr(0, colon)) + ":" +
           std::to_string(std::atol(line.c_str() + colon + 1));
    first = false;
  }
  return out + "}";
}

// Resident KiB per mapped file ("[anon]" for anonymous memory), largest first.
std::string RssByMapping(pid_t pid, size_t top) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> rss;
  std::string line, current = "[anon]";
  while (std::getline(f, line)) {
    if (line.empty()) continue;
    // Tells a mapping's header from its fields. In "7f0c1a000000-7f0c1a021000 r--p 00000000 08:01
    // ..." the '-' is at 12 and the first ':' at 42. A field such as "Anonymous:" also starts with
    // a hex digit but has no '-', so find returns npos and the test fails.
    if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17 &&
        line.find(':') > 17) {
      // address perms offset dev inode [path]
      std::istringstream ss(line);
      std::string addr, perms, offset, dev, inode, path;
      ss >> addr >> perms >> offset >> dev >> inode;
      std::getline(ss, path);
      size_t start = path.find_first_not_of(' ');
      path = start == std::string::npos ? "" : path.substr(start);
      if (path.empty()) path = "[anon]";
      size_t slash = path.rfind('/');
      // Only the file name is kept, so the segments of one library add up under one key, as do
      // files of the same name in different directories. Names such as [heap] have no slash and
      // stay whole.
      current = slash == std::string::npos ? path : path.substr(slash + 1);
    } else if (line.rfind("Rss:", 0) == 0) {
      // The Rss line follows its mapping's header, so current names the mapping it belongs to.
      rss[current] += std::atol(line.c_str() + 4);
    }
  }
  std::vector<std::pair<long, std::string>> v;
  // The size goes first in the pair so that sorting orders by it; sorting through reverse
  // iterators puts the largest at the front.
  for (const auto& [k, kb] : rss) v.push_back({kb, k});
  std::sort(v.rbegin(), v.rend());
  std::string out = "[";
  for (size_t i = 0; i < v.size() && i < top; ++i) {
    out += (i ? "," : "") + std::string("[") + Quote(v[i].second) + "," +
           std::to_string(v[i].first) + "]";
  }
  return out + "]";
}

// ---- modes -------------------------------------------------------------------------

struct Args {
  std::string mode;
  int count = 31;
  int schemaCalls = 100;
  std::string binary;
  std::map<std::string, std::string> env;
  std::map<std::string, Setting> settings;
  std::vector<std::string> targets;
};

// Splits at the first '=': A=b=c gives A and b=c, and an empty value is allowed.
std::pair<std::string, std::string> KeyValue(const std::string& s) {
  size_t eq = s.find('=');
  if (eq == std::string::npos) throw std::runtime_error("expected KEY=VALUE: " + s);
  return {s.substr(0, eq), s.substr(eq + 1)};
}

Args ParseArgs(int argc, char** argv) {
  Args a;
  if (argc < 2) throw std::runtime_error("usage: plugin_bench startup|session ...");
  a.mode = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string s = argv[i];
    // Takes the following argument and advances i, so the loop does not see that value again as an
    // option or target.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + s);
      return argv[++i];
    };
    if (s == "--count") {
      a.count = std::stoi(next());
    } else if (s == "--schema-calls") {
      a.schemaCalls = std::stoi(next());
    } else if (s == "--binary") {
      a.binary = next();
    } else if (s == "--env") {
      // insert leaves an existing key alone, so the first --env for a name counts, whereas the
      // last --set for a name does.
      a.env.insert(KeyValue(next()));
    } else if (s == "--set") {
      auto [k, v] = KeyValue(next());
      a.settings[k] = Setting{v};
    } else if (s.rfind("--", 0) == 0) {
      // A misspelled option stops the run here instead of being taken for a target.
      throw std::runtime_error("unknown option " + s);
    } else {
      a.targets.push_back(s);
    }
  }
  return a;
}

struct Target {
  std::string label, kind, path;
};

// Labels should be distinct, since samples and errors are both keyed by label. A failing target is
// reported in the JSON beside the others, and the function still returns 0.
int Startup(const Args& a) {
  std::vector<Target> targets;
  for (const auto& t : a.targets) {
    auto [label, rest] = KeyValue(t);
    size_t colon = rest.find(':');
    if (colon == std::string::npos) throw std::runtime_error("expected LABEL=KIND:PATH: " + t);
    targets.push_back({label, rest.substr(0, colon), rest.substr(colon + 1)});
  }
  // One identity serves all rounds, and it is made here so that key generation stays out of the
  // timings.
  testsupport::ClientIdentity id = testsupport::GenerateClientIdentity();
  std::vector<std::string> env = PluginEnv(a.env, id);
  std::map<std::string, std::vector<double>> samples;
  std::map<std::string, std::string> errors;
  // Round 0 warms the page cache and is not counted.
  for (int round = 0; round <= a.count; ++round) {
    for (const auto& t : targets) {
      // Once a target has failed it is not started again, while the others go on.
      if (errors.count(t.label)) continue;
      try {
        bool plugin = t.kind == "plugin";
        auto start = Clock::now();
        Child c = Spawn(t.path, env, plugin);
        double ms = 0;
        if (plugin) {
          std::string line = ReadLine(c.out, 30000);
          // The clock is read before the kill and the wait, so ending the plugin does not count
          // towards its start.
          ms = Ms(Clock::now() - start);
          close(c.out);
          kill(c.pid, SIGKILL);
          waitpid(c.pid, nullptr, 0);
          // Thrown only after the child is killed and reaped, so a plugin without a handshake
          // leaves no process behind.
          if (line.empty()) throw std::runtime_error("no handshake line");
          // Parse also checks the line here: a malformed one throws and becomes this target's
          // error, and no sample is stored.
          RemoveSocket(Parse(line));
        } else {
          int status = 0;
          waitpid(c.pid, &status, 0);
          ms = Ms(Clock::now() - start);
        }
        if (round > 0) samples[t.label].push_back(ms);
      } catch (const std::exception& e) {
        errors[t.label] = e.what();
      }
    }
  }
  std::string out = "{";
  bool first = true;
  for (const auto& t : targets) {
    out += (first ? "" : ",") + Quote(t.label) + ":";
    first = false;
    // An error replaces the samples, even if earlier rounds succeeded.
    if (errors.count(t.label)) {
      out += "{\"error\":" + Quote(errors[t.label]) + "}";
    } else {
      // With --count 0 only the warm-up runs, and this prints an empty list.
      out += "{\"samples_ms\":" + NumList(samples[t.label]) + "}";
    }
  }
  std::printf("%s}\n", out.c_str());
  return 0;
}

// Joins the errors and skips other severities, so an empty result means no error was reported. Two
// errors, the first with a detail, read as "summary: detail; summary".
std::string Diagnostics(const google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>& ds) {
  std::string out;
  for (const auto& d : ds) {
    if (d.severity() != tfplugin5::Diagnostic::ERROR) continue;
    if (!out.empty()) out += "; ";
    out += d.summary();
    if (!d.detail().empty()) out += ": " + d.detail();
  }
  return out;
}

// A failed provider call does not throw: its text goes into error, the remaining provider calls
// are skipped, and the memory report and the shutdown still run. The JSON then holds both the
// figures and the error.
int Session(const Args& a) {
  if (a.binary.empty()) throw std::runtime_error("session needs --binary");
  testsupport::ClientIdentity id = testsupport::GenerateClientIdentity();
  auto start = Clock::now();
  Child c = Spawn(a.binary, PluginEnv(a.env, id), true);
  std::string line = ReadLine(c.out, 60000);
  double handshakeMs = Ms(Clock::now() - start);
  close(c.out);
  if (line.empty()) {
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    throw std::runtime_error("no handshake line from " + a.binary);
  }
  Handshake h = Parse(line);
  std::string out = "{\"handshake_ms\":" + Num(handshakeMs);
  out += ",\"rss_after_handshake_kb\":" + std::to_string(StatusFields(c.pid)["VmRSS"]);

  grpc::SslCredentialsOptions ssl;
  // The certificate from the handshake line is the only root, so the channel accepts a server only
  // if its chain leads to that certificate.
  ssl.pem_root_certs = testsupport::CertificatePemFromHandshake(h.cert);
  ssl.pem_private_key = id.privateKeyPem;
  ssl.pem_cert_chain = id.certificatePem;
  grpc::ChannelArguments args;
  // The target is an IP address or a socket path, so the server's certificate is checked against
  // the name localhost instead.
  args.SetSslTargetNameOverride("localhost");
  // -1 lifts the message size limit. gRPC's default of 4 MB for received messages would reject a
  // large provider schema.
  args.SetMaxReceiveMessageSize(-1);
  args.SetMaxSendMessageSize(-1);
  std::string target = h.network == "unix" ? "unix:" + h.address : h.address;
  auto channel = grpc::CreateCustomChannel(target, grpc::SslCredentials(ssl), args);
  auto provider = tfplugin5::Provider::NewStub(channel);
  auto controller = plugin::GRPCController::NewStub(channel);

  std::string error;
  tfplugin5::GetProviderSchema::Response schema;
  std::vector<double> schemaMs;
  // Runs one call more than asked: 100 gives the first call and 100 samples. Even with 0 the
  // schema is fetched once, which EncodeBlock needs below.
  for (int i = 0; i <= a.schemaCalls && error.empty(); ++i) {
    // A ClientContext serves a single call, so each call here makes its own and sets a fresh
    // deadline.
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    tfplugin5::GetProviderSchema::Request req;
    auto t0 = Clock::now();
    grpc::Status st = provider->GetSchema(&ctx, req, &schema);
    double ms = Ms(Clock::now() - t0);
    if (!st.ok()) {
      error = "GetSchema: " + st.error_message();
    } else if (i == 0) {
      // The first call also pays for the connection and its TLS handshake.
      out += ",\"first_schema_ms\":" + Num(ms);
      out += ",\"schema_bytes\":" + std::to_string(schema.ByteSizeLong());
      out += ",\"resource_types\":" + std::to_string(schema.resource_schemas_size());
    } else {
      schemaMs.push_back(ms);
    }
  }
  out += ",\"schema_ms\":" + NumList(schemaMs);

  if (error.empty()) {
    std::string config;
    // Encoded once from the last schema received. Both calls below send these same bytes; the
    // prepared config in the first reply is not used.
    EncodeBlock(schema.provider().block(), &a.settings, config);
    {
      grpc::ClientContext ctx;
      ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
      tfplugin5::PrepareProviderConfig::Request req;
      tfplugin5::PrepareProviderConfig::Response resp;
      req.mutable_config()->set_msgpack(config);
      grpc::Status st = provider->PrepareProviderConfig(&ctx, req, &resp);
      if (!st.ok()) error = "PrepareProviderConfig: " + st.error_message();
      // A call can succeed as an RPC and still carry error diagnostics, so both are checked, the
      // RPC status first.
      if (error.empty()) error = Diagnostics(resp.diagnostics());
    }
    if (error.empty()) {
      grpc::ClientContext ctx;
      ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
      tfplugin5::Configure::Request req;
      tfplugin5::Configure::Response resp;
      req.set_terraform_version("1.11.4");
      req.mutable_config()->set_msgpack(config);
      auto t0 = Clock::now();
      grpc::Status st = provider->Configure(&ctx, req, &resp);
      out += ",\"configure_ms\":" + Num(Ms(Clock::now() - t0));
      if (!st.ok()) error = "Configure: " + st.error_message();
      if (error.empty()) error = Diagnostics(resp.diagnostics());
    }
  }
  // Read while the plugin is still running, because its /proc entries go away with the process.
  auto status = StatusFields(c.pid);
  out += ",\"rss_kb\":" + std::to_string(status["VmRSS"]);
  out += ",\"hwm_kb\":" + std::to_string(status["VmHWM"]);
  out += ",\"rss_anon_kb\":" + std::to_string(status["RssAnon"]);
  out += ",\"rss_file_kb\":" + std::to_string(status["RssFile"]);
  out += ",\"vm_size_kb\":" + std::to_string(status["VmSize"]);
  out += ",\"threads\":" + std::to_string(status["Threads"]);
  out += ",\"smaps_rollup\":" + SmapsRollup(c.pid);
  out += ",\"rss_by_mapping\":" + RssByMapping(c.pid, 15);

  {
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(10));
    plugin::Empty req, resp;
    auto t0 = Clock::now();
    // The status is not looked at, since the plugin may go down before its reply arrives. WaitExit
    // shows how it ended.
    controller->Shutdown(&ctx, req, &resp);
    // shutdown_ms therefore covers both the call and the exit of the process. A plugin still
    // running after 5 seconds is killed and reported with exit code -1.
    int code = WaitExit(c.pid, 5000);
    out += ",\"shutdown_ms\":" + Num(Ms(Clock::now() - t0));
    out += ",\"exit_code\":" + std::to_string(code);
  }
  // Does nothing if the plugin has removed its own socket; otherwise it clears what a killed one
  // left.
  RemoveSocket(h);
  if (!error.empty()) out += ",\"error\":" + Quote(error);
  std::printf("%s}\n", out.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Args a = ParseArgs(argc, argv);
    if (a.mode == "startup") return Startup(a);
    if (a.mode == "session") return Session(a);
    throw std::runtime_error("unknown mode " + a.mode);
  } catch (const std::exception& e) {
    // Exceptions also end up as a JSON object on stdout, so a caller parses one format and can
    // tell this case by exit status 1.
    std::printf("{\"error\":%s}\n", Quote(e.what()).c_str());
    return 1;
  }
}
