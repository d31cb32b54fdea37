/*
 * Runs the plugin binary as a child process for the tests. PluginProcess::Start prepares the
 * environment, spawns the child, reads the handshake line from its stdout and keeps the parsed
 * fields; the channels and stubs are then made from that address and certificate. RunBinary serves
 * runs that should end by themselves and collects output and exit status. Both go through Spawn,
 * and whoever receives its pid must reap the child.
 */
#include "protocol/plugin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// Starts from the test's own environment and applies the changes: a value sets the variable, an
// empty optional removes it.
std::vector<std::string> BuildEnv(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv(*e);
    // Splits at the first equals sign, so a value may contain more of them: "A=b=c" gives A the
    // value "b=c".
    size_t eq = kv.find('=');
    if (eq == std::string::npos) continue;
    env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : changes) {
    if (v) {
      env[k] = *v;
    } else {
      env.erase(k);
    }
  }
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

// The binary under test and how it is started: KORVIA2_PLUGIN_BINARY names
// another build (for example one for another architecture), and
// KORVIA2_PLUGIN_LAUNCHER a command put before it, words split at spaces
// (for example "qemu-aarch64-static").
std::vector<std::string> LaunchCommand() {
  std::vector<std::string> argv;
  if (const char* launcher = std::getenv("KORVIA2_PLUGIN_LAUNCHER")) {
    std::string words(launcher);
    size_t start = 0;
    while (start < words.size()) {
      size_t end = words.find(' ', start);
      if (end == std::string::npos) end = words.size();
      // Skips the empty words that repeated spaces would produce.
      if (end > start) argv.push_back(words.substr(start, end - start));
      start = end + 1;
    }
  }
  const char* binary = std::getenv("KORVIA2_PLUGIN_BINARY");
  argv.push_back(binary != nullptr && *binary != '\0' ? binary : KORVIA2_PROVIDER_BINARY);
  return argv;
}

// Returns the read ends of the pipes, which the caller must close. With a null errFd and no
// stderrPath the child shares the test's stderr.
pid_t Spawn(const std::vector<std::string>& env, int* outFd, int* errFd,
            const std::string& stderrPath = "") {
  std::vector<std::string> command = LaunchCommand();
  std::vector<char*> argv;
  // These pointers refer into command, which must stay unchanged until exec. The vectors are built
  // before the fork because allocating in the child of a multithreaded process can deadlock.
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int out[2], err[2];
  // The original pipe ends close at exec, while the copies made by dup2 stay open. Without the
  // flag a child spawned later could inherit a write end and hold back end of file.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (errFd != nullptr && pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::vector<char*> envp;
  for (const auto& s : env) envp.push_back(const_cast<char*>(s.c_str()));
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    if (errFd != nullptr) dup2(err[1], STDERR_FILENO);
    if (!stderrPath.empty()) {
      int fd = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) dup2(fd, STDERR_FILENO);
    }
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    execvpe(argv[0], argv.data(), envp.data());
    // Reached only if exec failed. _exit skips the exit handlers and buffered output copied from
    // the test process; 127 is the shell's status for a command not found.
    _exit(127);
  }
  // If the parent kept the write end, reading would not reach end of file when the child exits.
  close(out[1]);
  *outFd = out[0];
  if (errFd != nullptr) {
    close(err[1]);
    *errFd = err[0];
  }
  return pid;
}

// Reads until the first line feed or the deadline.
std::string ReadLine(int fd, int timeoutMs) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (line.find('\n') == std::string::npos) {
    // Recomputed in each round, so output that trickles in cannot stretch the total wait. On
    // timeout or end of file the text read so far is returned.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  return line;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    // When no separator is left, the count is larger than the rest and substr clips it. Empty
    // fields are kept, so "a||b" gives three and positions stay fixed.
    out.push_back(s.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace

std::unique_ptr<PluginProcess> PluginProcess::Start(Options options) {
  std::unique_ptr<PluginProcess> p(new PluginProcess());
  p->tls_ = options.tls;
  std::map<std::string, std::optional<std::string>> changes = options.env;
  // try_emplace leaves existing keys alone, so an entry in options.env wins over these defaults.
  changes.try_emplace("TF_PLUGIN_MAGIC_COOKIE",
                      options.cookie ? std::optional<std::string>(
                                           "d602bf8f470bc67ca7faa0386276bbdd4330efaf76d1a219cb4d69"
                                           "91ca9872b2")
                                     : std::nullopt);
  changes.try_emplace("PLUGIN_PROTOCOL_VERSIONS", options.protocolVersions);
  changes.try_emplace("PLUGIN_MIN_PORT", options.minPort);
  changes.try_emplace("PLUGIN_MAX_PORT", options.maxPort);
  if (options.tls) {
    // The identity must exist before the spawn, since its certificate reaches the plugin through
    // the environment.
    p->identity_ = GenerateClientIdentity();
    changes.try_emplace("PLUGIN_CLIENT_CERT", p->identity_.certificatePem);
  } else {
    changes.try_emplace("PLUGIN_CLIENT_CERT", std::nullopt);
  }
  int outFd = -1;
  // The pid is stored in p at once, so if parsing the handshake throws, the destructor still kills
  // and reaps the child.
  p->pid_ = Spawn(BuildEnv(changes), &outFd, nullptr, options.stderrPath);
  std::string line = ReadLine(outFd, 10000);
  close(outFd);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) throw std::runtime_error("the plugin printed no handshake line");
  Handshake& h = p->handshake_;
  h.line = line;
  std::vector<std::string> f = Split(line, '|');
  if (f.size() < 6) throw std::runtime_error("short handshake line: " + line);
  h.core = std::stoi(f[0]);
  h.protocol = std::stoi(f[1]);
  h.network = f[2];
  h.address = f[3];
  h.transport = f[4];
  h.certificateBase64 = f[5];
  return p;
}

PluginProcess::~PluginProcess() {
  // Once WaitForExit has reaped the child its pid may belong to another process, so it must not be
  // signalled.
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int PluginProcess::port() const {
  // Searches from the right, so colons within the host part do no harm.
  return std::stoi(handshake_.address.substr(handshake_.address.rfind(':') + 1));
}

std::shared_ptr<grpc::Channel> PluginProcess::ChannelWithIdentity(
    const std::optional<ClientIdentity>& id) {
  grpc::ChannelArguments args;
  if (!tls_) {
    return grpc::CreateCustomChannel(handshake_.address, grpc::InsecureChannelCredentials(), args);
  }
  grpc::SslCredentialsOptions ssl;
  ssl.pem_root_certs = CertificatePemFromHandshake(handshake_.certificateBase64);
  // Passing no identity gives a TLS client without a certificate, which lets a test see how the
  // plugin treats one.
  if (id) {
    ssl.pem_private_key = id->privateKeyPem;
    ssl.pem_cert_chain = id->certificatePem;
  }
  // The channel connects to the handshake address, but the certificate is checked against the name
  // localhost.
  args.SetSslTargetNameOverride("localhost");
  return grpc::CreateCustomChannel(handshake_.address, grpc::SslCredentials(ssl), args);
}

std::shared_ptr<grpc::Channel> PluginProcess::Channel() { return ChannelWithIdentity(identity_); }

std::unique_ptr<tfplugin5::Provider::Stub> PluginProcess::Provider() {
  return tfplugin5::Provider::NewStub(Channel());
}

std::unique_ptr<plugin::GRPCController::Stub> PluginProcess::Controller() {
  return plugin::GRPCController::NewStub(Channel());
}

// Polls because waitpid has no timeout. Returns the exit status, 128 plus the signal number for a
// killed child (137 for SIGKILL), or -1 if it is still running at the deadline.
int PluginProcess::WaitForExit(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Uses env as the whole environment, without merging in the test's own. One deadline covers both
// reading the output and waiting for the exit.
RunResult RunBinary(const std::vector<std::string>& env, int timeoutMs) {
  int outFd = -1, errFd = -1;
  pid_t pid = Spawn(env, &outFd, &errFd);
  RunResult r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool outOpen = true, errOpen = true;
  while ((outOpen || errOpen) && std::chrono::steady_clock::now() < deadline) {
    // poll ignores a negative descriptor, so a closed stream drops out. Both are drained together,
    // or the child could block on a full pipe that nobody reads.
    pollfd p[2] = {{outOpen ? outFd : -1, POLLIN, 0}, {errOpen ? errFd : -1, POLLIN, 0}};
    if (poll(p, 2, 100) < 0) break;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      // A hang-up is read as well: remaining bytes come first, then a zero-length read marks the
      // stream closed.
      if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n <= 0) {
        (i == 0 ? outOpen : errOpen) = false;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
  close(outFd);
  close(errFd);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The deadline passed: the child is killed and reaped, and r keeps its initial status along with
  // the output collected so far.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return r;
}

}  // namespace testsupport
