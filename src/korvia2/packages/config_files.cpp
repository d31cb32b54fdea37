/*
 * Checks package names and file paths as plain text, without asking the server, and scans the text
 * of files for the templates and objects it declares. Both checks return nothing for input they
 * accept, and otherwise an error without a closing full stop, so that a caller can go on with the
 * sentence. The scan is a single pass that knows only comments, strings, words and statement
 * starts: it finds declarations at any brace depth and understands nothing else of the language.
 * No state is kept between calls.
 */
#include "korvia2/packages/config_files.h"

#include "apiclient/redact.h"

namespace korvia2 {

namespace {

bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool IsIdentifierByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The parts of a path between "/".
std::vector<std::string_view> Parts(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    // For the last part `slash` is npos, and substr cuts the oversized count to the end of the
    // path. "a//b" gives "a", "" and "b", so the caller gets to see the empty part.
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

}  // namespace

common::MaybeError CheckPackageName(std::string_view name) {
  std::string shown = apiclient::Quote(name);
  if (name.empty()) return common::Error("a package name must not be empty");
  for (char c : name) {
    if (!IsNameByte(c)) {
      return common::Error(
          "a package name may hold only letters, digits, \"_\" and \"-\", as "
          "the server takes them; got " +
          shown);
    }
  }
  if (name.front() == '_') {
    return common::Error(
        "a package name must not start with \"_\": the server keeps those packages for itself "
        "(_api holds the objects made through the objects API, _etc its own configuration "
        "files), and a stage uploaded to one would replace what it holds; got " +
        shown);
  }
  return std::nullopt;
}

common::MaybeError CheckFilePath(std::string_view path) {
  std::string shown = apiclient::Quote(path);
  auto refused = [&](const std::string& why) { return common::Error("the path " + shown + why); };
  if (path.empty()) return common::Error("a file path must not be empty");
  if (path.front() == '/') {
    return refused(" is absolute; give the path inside the package, such as conf.d/templates.conf");
  }
  // Read as unsigned: where char is signed, the bytes of UTF-8 letters are negative and would
  // count as below 0x20.
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f) return refused(" holds a control character");
  }
  std::vector<std::string_view> parts = Parts(path);
  for (std::string_view part : parts) {
    if (part == "..") return refused(" holds \"..\", which would leave the package");
    if (part.empty() || part == ".") return refused(" holds an empty or \".\" part");
  }
  // The counts include the file itself: "zones.d/hosts.conf" has two parts and is refused, as it
  // names no zone, while "conf.d/hosts.conf" has the two it needs.
  bool confd = parts.size() >= 2 && parts[0] == "conf.d";
  bool zonesd = parts.size() >= 3 && parts[0] == "zones.d";
  if (!confd && !zonesd) {
    return refused(
        " is outside conf.d/ and zones.d/<zone>/, the folders the server loads a package's "
        "files from; for example conf.d/templates.conf, or zones.d/<zone>/hosts.conf for the "
        "objects of one zone");
  }
  return std::nullopt;
}

std::vector<Declaration> Declarations(std::string_view text) {
  std::vector<Declaration> out;
  size_t i = 0;
  // Whether the next word begins a statement.
  bool atStart = true;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  auto word = [&] {
    size_t start = i;
    while (i < text.size() && IsIdentifierByte(text[i])) ++i;
    return text.substr(start, i - start);
  };
  while (i < text.size()) {
    char c = text[i];
    // Tested before the single "{", which would otherwise take the first brace and have the raw
    // text inside read as statements.
    if (text.substr(i, 3) == "{{{") {
      size_t end = text.find("}}}", i + 3);
      i = end == std::string_view::npos ? text.size() : end + 3;
      atStart = false;
    } else if (c == '\n' || c == ';' || c == '{' || c == '}') {
      atStart = true;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#' || text.substr(i, 2) == "//") {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.substr(i, 2) == "/*") {
      size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (c == '"') {
      for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      atStart = false;
    } else if (IsIdentifierByte(c)) {
      std::string_view keyword = word();
      bool declares = atStart && (keyword == "template" || keyword == "object");
      atStart = false;
      if (!declares) continue;
      skipBlanks();
      std::string_view type = word();
      skipBlanks();
      // Nothing is recorded for `object "x"` (no type) or for a name that is not a string literal;
      // the loop goes on from where i stands.
      if (type.empty() || i >= text.size() || text[i] != '"') continue;
      size_t start = ++i;
      while (i < text.size() && text[i] != '"' && text[i] != '\\' && text[i] != '\n') ++i;
      if (i >= text.size() || text[i] != '"') continue;
      out.push_back(
          {keyword == "template", std::string(type), std::string(text.substr(start, i - start))});
      // Steps past the closing quote, which the next round would take for the opening of another
      // string.
      ++i;
    } else {
      atStart = false;
      ++i;
    }
  }
  return out;
}

}  // namespace korvia2
