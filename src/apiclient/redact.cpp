#include "apiclient/redact.h"

#include <utility>

namespace apiclient {

namespace {

bool IsWordByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0x80;
}

bool IsSchemeByte(unsigned char c, bool first) {
  bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// Where a URL's authority begins: after "scheme:" and any slashes (one slash, or
// none, as a malformed URL may have them), or after leading slashes.
size_t AuthorityStart(std::string_view url) {
  size_t i = 0;
  while (i < url.size() && IsSchemeByte(url[i], i == 0)) ++i;
  i = (i > 0 && i < url.size() && url[i] == ':') ? i + 1 : 0;
  while (i < url.size() && url[i] == '/') ++i;
  return i;
}

// The user part of a URL with its "@": [start, end), or start == end without one.
std::pair<size_t, size_t> UserPart(std::string_view url) {
  size_t start = AuthorityStart(url);
  size_t end = url.find_first_of("/?#", start);
  size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return {start, start};
  return {start, at + 1};
}

}  // namespace

std::string Mask(std::string text, std::string_view secret) {
  if (secret.empty()) return text;
  // Glued: a word byte at the secret's edge continues into one of the text.
  bool wordFirst = IsWordByte(secret.front()), wordLast = IsWordByte(secret.back());
  auto standsAlone = [&](size_t at) {
    size_t end = at + secret.size();
    return !(wordFirst && at > 0 && IsWordByte(text[at - 1])) &&
           !(wordLast && end < text.size() && IsWordByte(text[end]));
  };
  for (size_t at = text.find(secret); at != std::string::npos;) {
    if (standsAlone(at)) {
      text.replace(at, secret.size(), kMasked);
      at = text.find(secret, at + sizeof kMasked - 1);
    } else {
      at = text.find(secret, at + 1);
    }
  }
  return text;
}

std::string_view URLPassword(std::string_view url) {
  auto [start, end] = UserPart(url);
  if (start == end) return {};
  std::string_view user = url.substr(start, end - 1 - start);
  size_t colon = user.find(':');
  return colon == std::string_view::npos ? std::string_view() : user.substr(colon + 1);
}

std::string Redact(std::string_view url, std::string_view password) {
  auto [start, end] = UserPart(url);
  std::string out(url);
  out.erase(start, end - start);
  if (out.find('@') != std::string::npos) out = Mask(std::move(out), password);
  return out;
}

std::string QuoteEscaped(std::string_view s, ControlEscape form) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if ((c < 0x20 || c == 0x7F) && form == ControlEscape::Hex) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c < 0x20 || c == 0x7F) {
      // Three digits, so that a digit after it stays a character of its own.
      out += '\\';
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string Quote(std::string_view s) { return QuoteEscaped(s, ControlEscape::Hex); }

std::string Shorten(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  size_t rest = text.size() - cut;
  text.resize(cut);
  text.shrink_to_fit();
  return text + " [... " + std::to_string(rest) + " more bytes]";
}

}  // namespace apiclient
