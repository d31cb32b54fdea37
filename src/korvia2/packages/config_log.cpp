#include "korvia2/packages/config_log.h"

#include <algorithm>
#include <optional>

namespace korvia2 {

namespace {

// A line that opens a record: "[2026-01-05 12:00:00 +0000] critical/config: text".
struct Record {
  std::string_view severity;
  std::string_view text;
};

std::optional<Record> LogRecord(std::string_view line) {
  if (line.empty() || line.front() != '[') return std::nullopt;
  size_t close = line.find("] ");
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(close + 2);
  size_t slash = rest.find('/');
  size_t colon = rest.find(": ");
  if (slash == std::string_view::npos || colon == std::string_view::npos || slash > colon) {
    return std::nullopt;
  }
  std::string_view severity = rest.substr(0, slash);
  for (char c : severity) {
    if (c < 'a' || c > 'z') return std::nullopt;
  }
  return Record{severity, rest.substr(colon + 2)};
}

bool EndsPath(char c) { return c == ' ' || c == '\t' || c == '(' || c == '\'' || c == '"'; }

// `text` with the server's folder of the stage left out before each path in
// it; `found` set when there was one.
std::string WithoutStageFolder(std::string text, std::string_view stage, bool& found) {
  if (stage.empty()) return text;
  std::string marker = "/" + std::string(stage) + "/";
  size_t from = 0;
  while (true) {
    size_t at = text.find(marker, from);
    if (at == std::string::npos) return text;
    size_t start = at;
    while (start > 0 && !EndsPath(text[start - 1])) --start;
    text.erase(start, at + marker.size() - start);
    found = true;
    from = start;
  }
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The number at the start of `s` (digits only), and what follows it.
std::optional<int> Number(std::string_view& s) {
  int n = 0;
  size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && i < 9; ++i) n = n * 10 + (s[i] - '0');
  if (i == 0) return std::nullopt;
  s.remove_prefix(i);
  return n;
}

// A marker line: blanks, then "^" and nothing else but blanks.
bool IsMarker(std::string_view line) {
  size_t caret = line.find('^');
  if (caret == std::string_view::npos) return false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c != ' ' && c != '\t' && !(c == '^' && i >= caret)) return false;
  }
  return true;
}

// The marker under `text` whose carets stand `offset` bytes into it: blanks
// as the text has them (a tab stays a tab), so that it lines up.
std::string MarkerUnder(const std::string& text, size_t offset, std::string_view carets) {
  std::string out;
  for (size_t i = 0; i < offset; ++i) out += i < text.size() && text[i] == '\t' ? '\t' : ' ';
  while (!carets.empty() && carets.back() != '^') carets.remove_suffix(1);
  return out + std::string(carets);
}

}  // namespace

std::vector<ConfigMessage> ParseStartupLog(std::string_view log, std::string_view stage) {
  std::vector<ConfigMessage> out;
  bool open = false;        // lines belong to the last message
  std::string serverPath;   // its location as the log writes it
  size_t prefixLength = 0;  // of the last source line: "<path>(N): "
  size_t start = 0;
  while (start <= log.size()) {
    size_t end = log.find('\n', start);
    std::string_view line = log.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? log.size() + 1 : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (std::optional<Record> record = LogRecord(line)) {
      open = false;
      bool error = record->severity == "critical" && StartsWith(record->text, "Error: ");
      if (!error && record->severity != "warning") continue;
      ConfigMessage m;
      m.error = error;
      std::string_view text = error ? record->text.substr(7) : record->text;
      m.message = WithoutStageFolder(std::string(text), stage, m.inStage);
      out.push_back(std::move(m));
      open = true;
      serverPath.clear();
      continue;
    }
    if (!open) continue;
    ConfigMessage& m = out.back();
    if (line.empty()) {
      open = false;
    } else if (StartsWith(line, "Location: in ") && serverPath.empty()) {
      std::string_view rest = line.substr(13);
      size_t colon = rest.rfind(": ");
      if (colon == std::string_view::npos) continue;
      std::string_view range = rest.substr(colon + 2);
      serverPath = std::string(rest.substr(0, colon));
      m.path = WithoutStageFolder(serverPath, stage, m.inStage);
      auto first = Number(range);
      if (!first || range.empty() || range.front() != ':') continue;
      range.remove_prefix(1);
      auto column = Number(range);
      m.line = *first;
      // The server counts the columns of a file's first line from 0, of the
      // others from 1.
      m.column = column ? *column + (*first == 1 ? 1 : 0) : 0;
    } else if (!serverPath.empty() && StartsWith(line, serverPath + "(")) {
      std::string_view rest = line.substr(serverPath.size() + 1);
      auto number = Number(rest);
      if (!number || !StartsWith(rest, "):")) continue;
      rest.remove_prefix(2);
      if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      prefixLength = line.size() - rest.size();
      m.lines.push_back({*number, std::string(rest), ""});
    } else if (IsMarker(line) && !m.lines.empty()) {
      size_t caret = line.find('^');
      if (caret < prefixLength) continue;
      ConfigMessage::Line& last = m.lines.back();
      last.marker = MarkerUnder(last.text, caret - prefixLength, line.substr(caret));
    } else if (serverPath.empty()) {
      // A message of several lines.
      m.message += "\n" + WithoutStageFolder(std::string(line), stage, m.inStage);
    }
  }
  return out;
}

common::Error MessageDiagnostic(const ConfigMessage& m) {
  if (m.path.empty()) return common::Error(m.message);
  std::string detail = "In " + m.path;
  if (m.line > 0) {
    detail += ", line " + std::to_string(m.line);
    if (m.column > 0) detail += ", column " + std::to_string(m.column);
  }
  if (m.lines.empty()) return common::Error(m.message, detail + ".");
  detail += ":\n";
  size_t width = 0;
  for (const ConfigMessage::Line& l : m.lines) {
    width = std::max(width, std::to_string(l.number).size());
  }
  for (const ConfigMessage::Line& l : m.lines) {
    std::string number = std::to_string(l.number);
    detail += "\n  " + std::string(width - number.size(), ' ') + number + " | " + l.text;
    if (!l.marker.empty()) detail += "\n  " + std::string(width, ' ') + " | " + l.marker;
  }
  return common::Error(m.message, detail);
}

}  // namespace korvia2
