#include "apiclient/url.h"

#include <uriparser/Uri.h>

#include <cctype>

namespace apiclient {

namespace {

// Whether `at` falls inside the userinfo ("user:password@") of the URL.
bool InUserinfo(std::string_view text, size_t at) {
  size_t start = text.find("://");
  if (start == std::string_view::npos) return false;
  start += 3;
  size_t end = text.find_first_of("/?#", start);
  size_t atSign = text.substr(0, end).rfind('@');
  return atSign != std::string_view::npos && atSign >= start && at >= start && at < atSign;
}

common::Error Describe(std::string_view text, const char* errorPos) {
  size_t at = errorPos == nullptr ? text.size() : static_cast<size_t>(errorPos - text.data());
  // The parser stops inside a bad escape; name the escape itself.
  for (size_t back = 1; back <= 2 && at >= back && at - back < text.size(); ++back) {
    if (text[at - back] == '%') {
      at -= back;
      break;
    }
  }
  if (InUserinfo(text, at)) return common::Error("invalid userinfo in URL");
  if (at >= text.size()) return common::Error("unexpected end of URL");
  unsigned char c = static_cast<unsigned char>(text[at]);
  if (c < 0x20 || c == 0x7f) return common::Error("invalid control character in URL");
  if (c == '%') {
    return common::Error("invalid URL escape \"" + std::string(text.substr(at, 3)) + "\"");
  }
  std::string shown(1, static_cast<char>(c));
  if (c >= 0x80) {
    static constexpr char kHex[] = "0123456789abcdef";
    shown = std::string("\\x") + kHex[c >> 4] + kHex[c & 0xf];
  } else if (c == '"' || c == '\\') {
    shown = std::string("\\") + static_cast<char>(c);
  }
  return common::Error("invalid character \"" + shown + "\" in URL");
}

}  // namespace

common::Result<URLParts> ParseURL(std::string_view text) {
  UriUriA uri;
  const char* errorPos = nullptr;
  if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) !=
      URI_SUCCESS) {
    return Describe(text, errorPos);
  }
  URLParts parts;
  if (uri.scheme.first != nullptr) parts.scheme.assign(uri.scheme.first, uri.scheme.afterLast);
  for (char& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  // Segments hold their own text; empty ones may point elsewhere.
  for (const UriPathSegmentA* seg = uri.pathHead; seg != nullptr; seg = seg->next) {
    if (seg != uri.pathHead) parts.path += '/';
    if (seg->text.first != nullptr) parts.path.append(seg->text.first, seg->text.afterLast);
  }
  if (uri.absolutePath || (uri.hostText.first != nullptr && uri.pathHead != nullptr)) {
    parts.path.insert(parts.path.begin(), '/');
  }
  parts.hasQuery = uri.query.first != nullptr;
  parts.hasFragment = uri.fragment.first != nullptr;
  uriFreeUriMembersA(&uri);

  if (!parts.path.empty()) {
    const char* end = uriUnescapeInPlaceExA(parts.path.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    parts.path.resize(static_cast<size_t>(end - parts.path.data()));
  }
  return parts;
}

}  // namespace apiclient
