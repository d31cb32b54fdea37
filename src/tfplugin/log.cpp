#include "tfplugin/log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <nlohmann/json.hpp>

namespace tfplugin {

namespace {

// Written once by InitLog before the server starts, read by every thread.
std::atomic<int> gLevel{static_cast<int>(LogLevel::Off)};

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "trace";
    case LogLevel::Debug:
      return "debug";
    case LogLevel::Info:
      return "info";
    case LogLevel::Warn:
      return "warn";
    case LogLevel::Error:
      return "error";
    case LogLevel::Off:
      break;
  }
  return "off";
}

// The hosts' layout: 2006-01-02T15:04:05.000000Z07:00, here always in UTC.
std::string Timestamp() {
  auto now = std::chrono::system_clock::now();
  auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(micros / 1000000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::snprintf(buf + n, sizeof buf - n, ".%06lldZ", static_cast<long long>(micros % 1000000));
  return buf;
}

bool NeedsQuotes(std::string_view value) {
  if (value.empty()) return true;
  for (unsigned char c : value) {
    if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7F) return true;
  }
  return false;
}

// The message followed by "key=value" pairs in the order given. The hosts
// re-log a line's own JSON keys in no fixed order, so the fields travel in
// the message; a value with a blank, a quote or "=" is quoted.
std::string MessageWithFields(std::string_view message, std::initializer_list<LogField> fields) {
  std::string out(message);
  const char* separator = ": ";
  for (const auto& [key, value] : fields) {
    out += separator;
    separator = " ";
    out += key;
    out += '=';
    if (NeedsQuotes(value)) {
      out += nlohmann::json(std::string(value))
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } else {
      out += value;
    }
  }
  return out;
}

}  // namespace

std::string LogMilliseconds(double milliseconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", milliseconds);
  return buf;
}

std::string FormatLogLine(LogLevel level, std::string_view message,
                          std::initializer_list<LogField> fields, std::string_view timestamp) {
  nlohmann::ordered_json line;
  line["@level"] = LevelName(level);
  line["@message"] = MessageWithFields(message, fields);
  line["@module"] = "provider";
  line["@timestamp"] = std::string(timestamp);
  // Bytes that are not UTF-8 are replaced rather than failing the line.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

LogLevel LogLevelFromEnvironment() {
  const char* v = std::getenv("TF_LOG_PROVIDER");
  if (v == nullptr || *v == '\0') v = std::getenv("TF_LOG");
  if (v == nullptr || *v == '\0') return LogLevel::Off;
  std::string s(v);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (s == "OFF") return LogLevel::Off;
  if (s == "ERROR") return LogLevel::Error;
  if (s == "WARN") return LogLevel::Warn;
  if (s == "INFO") return LogLevel::Info;
  if (s == "DEBUG") return LogLevel::Debug;
  return LogLevel::Trace;
}

void InitLog(LogLevel level) { gLevel.store(static_cast<int>(level), std::memory_order_release); }

bool LogEnabled(LogLevel level) {
  return level != LogLevel::Off &&
         static_cast<int>(level) >= gLevel.load(std::memory_order_acquire);
}

void Log(LogLevel level, std::string_view message, std::initializer_list<LogField> fields) {
  if (!LogEnabled(level)) return;
  std::string line = FormatLogLine(level, message, fields, Timestamp());
  static std::mutex mu;  // keeps lines whole
  std::lock_guard<std::mutex> lock(mu);
  size_t off = 0;
  while (off < line.size()) {
    ssize_t n = write(STDERR_FILENO, line.data() + off, line.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

}  // namespace tfplugin
