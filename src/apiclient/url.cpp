#include "apiclient/url.h"

#include <cctype>
#include <cstring>
#include <optional>

namespace apiclient {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsSubDelim(char c) { return c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr; }
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// The components found, as offsets into the text.
struct Parsed {
  size_t schemeEnd = 0;  // 0: no scheme
  size_t pathBegin = 0, pathEnd = 0;
  bool hasQuery = false, hasFragment = false;
  size_t hostBegin = 0, hostEnd = 0;  // equal: no host
  size_t portBegin = 0, portEnd = 0;
};

// A recursive descent over RFC 3986's URI-reference. Each step consumes what
// its rule allows; a failure is the offset of the first byte no rule takes.
class Grammar {
 public:
  explicit Grammar(std::string_view text) : s_(text) {}

  // The offset of the first byte that breaks the syntax, or none.
  std::optional<size_t> Run(Parsed& out) {
    if (ParseScheme(out)) {
      if (!ParseHierPart(out, false)) return i_;
    } else if (!ParseHierPart(out, true)) {
      return i_;
    }
    if (Peek('?')) {
      out.hasQuery = true;
      ++i_;
      if (!ParseQueryChars()) return i_;
    }
    if (Peek('#')) {
      out.hasFragment = true;
      ++i_;
      if (!ParseQueryChars()) return i_;
    }
    if (i_ != s_.size()) return i_;
    return std::nullopt;
  }

 private:
  bool Peek(char c) const { return i_ < s_.size() && s_[i_] == c; }

  // scheme ":", when the text opens with one.
  bool ParseScheme(Parsed& out) {
    if (s_.empty() || !IsAlpha(s_[0])) return false;
    size_t j = 1;
    while (j < s_.size() &&
           (IsAlpha(s_[j]) || IsDigit(s_[j]) || s_[j] == '+' || s_[j] == '-' || s_[j] == '.')) {
      ++j;
    }
    if (j >= s_.size() || s_[j] != ':') return false;
    out.schemeEnd = j;
    i_ = j + 1;
    return true;
  }

  // One pct-encoded triple at i_. False leaves i_ on the bad byte.
  bool Escape() {
    if (i_ + 1 >= s_.size() || !IsHex(s_[i_ + 1])) {
      i_ = i_ + 1;
      return false;
    }
    if (i_ + 2 >= s_.size() || !IsHex(s_[i_ + 2])) {
      i_ = i_ + 2;
      return false;
    }
    i_ += 3;
    return true;
  }

  // *( pchar ), with ':' refused when `noColon` (the first segment of a
  // relative path). Stops at '/', '?', '#' and at anything else it does not
  // take; false only for a bad escape or a refused ':'.
  bool Segment(bool noColon) {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '%') {
        if (!Escape()) return false;
      } else if (c == ':' && noColon) {
        return false;
      } else if (IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '@') {
        ++i_;
      } else {
        break;
      }
    }
    return true;
  }

  // *( pchar / "/" / "?" ), for the query and the fragment.
  bool ParseQueryChars() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '%') {
        if (!Escape()) return false;
      } else if (IsUnreserved(c) || IsSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?') {
        ++i_;
      } else {
        break;
      }
    }
    return true;
  }

  // Segments separated by '/', from i_.
  bool Path(bool firstNoColon) {
    if (!Segment(firstNoColon)) return false;
    while (Peek('/')) {
      ++i_;
      if (!Segment(false)) return false;
    }
    return true;
  }

  bool ParseHierPart(Parsed& out, bool relative) {
    if (s_.substr(i_, 2) == "//") {
      i_ += 2;
      if (!ParseAuthority()) return false;
      out.hostBegin = hostBegin_;
      out.hostEnd = hostEnd_;
      out.portBegin = portBegin_;
      out.portEnd = portEnd_;
      out.pathBegin = i_;
      while (Peek('/')) {
        ++i_;
        if (!Segment(false)) return false;
      }
    } else {
      out.pathBegin = i_;
      if (!Path(relative)) return false;
    }
    out.pathEnd = i_;
    return true;
  }

  bool AtAuthorityEnd() const {
    return i_ == s_.size() || s_[i_] == '/' || s_[i_] == '?' || s_[i_] == '#';
  }

  // host [ ":" port ] from i_, to the end of the authority.
  bool HostPort() {
    hostBegin_ = i_;
    if (Peek('[')) {
      if (!IPLiteral()) return false;
    } else {
      while (i_ < s_.size()) {
        char c = s_[i_];
        if (c == '%') {
          if (!Escape()) return false;
        } else if (IsUnreserved(c) || IsSubDelim(c)) {
          ++i_;
        } else {
          break;
        }
      }
    }
    hostEnd_ = portBegin_ = portEnd_ = i_;
    if (Peek(':')) {
      ++i_;
      portBegin_ = i_;
      while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
      portEnd_ = i_;
    }
    return AtAuthorityEnd();
  }

  // [ userinfo "@" ] host [ ":" port ]. Until an '@' shows, the text may be
  // either; a host or port that turns out wrong fails at the end of the
  // authority.
  bool ParseAuthority() {
    if (Peek('[')) return HostPort();
    size_t start = i_;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '%') {
        if (!Escape()) return false;
      } else if (IsUnreserved(c) || IsSubDelim(c) || c == ':') {
        ++i_;
      } else {
        break;
      }
    }
    if (Peek('@')) {
      ++i_;
      return HostPort();
    }
    if (!AtAuthorityEnd()) return false;
    size_t end = i_;
    i_ = start;
    if (HostPort()) return true;
    i_ = end;
    return false;
  }

  // "[" ( IPv6address / IPvFuture ) "]"
  bool IPLiteral() {
    ++i_;
    if (i_ < s_.size() && (s_[i_] == 'v' || s_[i_] == 'V')) {
      ++i_;
      size_t hex = i_;
      while (i_ < s_.size() && IsHex(s_[i_])) ++i_;
      if (i_ == hex || !Peek('.')) return false;
      ++i_;
      size_t rest = i_;
      while (i_ < s_.size() && (IsUnreserved(s_[i_]) || IsSubDelim(s_[i_]) || s_[i_] == ':')) ++i_;
      if (i_ == rest || !Peek(']')) return false;
      ++i_;
      return true;
    }
    if (!IPv6()) return false;
    ++i_;
    return true;
  }

  // IPv6address up to the closing ']', which it leaves at i_.
  bool IPv6() {
    size_t start = i_;
    int pieces = 0;  // 16-bit pieces done
    int digits = 0;  // hex digits of the current piece
    bool zipped = false;
    for (; i_ < s_.size(); ++i_) {
      char c = s_[i_];
      if (IsHex(c)) {
        if (++digits > 4) return false;
      } else if (c == ':') {
        bool pair = i_ > start && s_[i_ - 1] == ':';
        if (pair) {
          if (zipped) return false;
          zipped = true;
        } else if (digits > 0) {
          ++pieces;
          digits = 0;
        } else if (i_ + 1 >= s_.size()) {
          i_ = s_.size();
          return false;
        } else if (s_[i_ + 1] != ':') {
          return false;
        }
        if (pieces + (zipped && !pair ? 1 : 0) > 7) return false;
      } else if (c == '.') {
        // The last 32 bits as a dotted IPv4 address.
        if (zipped ? pieces > 5 : pieces != 6) return false;
        for (size_t d = i_ - static_cast<size_t>(digits); d < i_; ++d) {
          if (!IsDigit(s_[d])) return false;
        }
        i_ -= static_cast<size_t>(digits);
        return IPv4InIPv6();
      } else if (c == ']') {
        if (i_ > start && s_[i_ - 1] == ':' && !(i_ - start >= 2 && s_[i_ - 2] == ':')) {
          --i_;
          return false;
        }
        if (digits > 0) ++pieces;
        return zipped ? pieces <= 7 : pieces == 8;
      } else {
        return false;
      }
    }
    return false;
  }

  // dec-octet "." dec-octet "." dec-octet "." dec-octet, then ']'. An
  // octet is judged when the byte after it fits: a misplaced byte fails
  // there, a bad octet at the digit that makes it so, one too long after it.
  bool IPv4InIPv6() {
    for (int octet = 0; octet < 4; ++octet) {
      size_t first = i_;
      size_t end = first;
      while (end < s_.size() && IsDigit(s_[end])) ++end;
      // Like a 16-bit piece, an octet takes at most four digits.
      if (end - first > 4) {
        i_ = first + 4;
        return false;
      }
      bool last = octet == 3;
      bool fits = end < s_.size() && (s_[end] == '.' || (last && s_[end] == ']'));
      std::string_view run = s_.substr(first, end - first);
      if (!fits || run.empty() || run.size() > 3) {
        i_ = end;
        return false;
      }
      if (run.size() > 1 && run[0] == '0') return false;
      if (run.size() == 3 && run > "255") {
        if (run[0] == '2') i_ += run[1] > '5' ? 1 : 2;
        return false;
      }
      i_ = end + (last ? 0 : 1);
    }
    if (Peek(']')) return true;
    // A fifth octet fails where it ends.
    size_t first = ++i_;
    while (i_ < s_.size() && i_ - first < 4 && IsDigit(s_[i_])) ++i_;
    return false;
  }

  std::string_view s_;
  size_t i_ = 0;
  size_t hostBegin_ = 0, hostEnd_ = 0, portBegin_ = 0, portEnd_ = 0;
};

// Whether `at` falls inside the userinfo ("user:password@") of the URL.
bool InUserinfo(std::string_view text, size_t at) {
  size_t start = text.find("://");
  if (start == std::string_view::npos) return false;
  start += 3;
  size_t end = text.find_first_of("/?#", start);
  size_t atSign = text.substr(0, end).rfind('@');
  return atSign != std::string_view::npos && atSign >= start && at >= start && at < atSign;
}

common::Error Describe(std::string_view text, size_t at) {
  // A failure inside an escape names the escape itself.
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
  Parsed found;
  if (std::optional<size_t> bad = Grammar(text).Run(found)) return Describe(text, *bad);

  URLParts parts;
  parts.scheme.assign(text.substr(0, found.schemeEnd));
  for (char& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  parts.hasQuery = found.hasQuery;
  parts.hasFragment = found.hasFragment;
  parts.host.assign(text.substr(found.hostBegin, found.hostEnd - found.hostBegin));
  parts.hostOffset = found.hostBegin;
  parts.port.assign(text.substr(found.portBegin, found.portEnd - found.portBegin));

  std::string_view raw = text.substr(found.pathBegin, found.pathEnd - found.pathBegin);
  parts.path.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // The syntax check has seen two hex digits after every '%'.
    if (raw[i] == '%') {
      parts.path += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
      i += 2;
    } else {
      parts.path += raw[i];
    }
  }
  return parts;
}

}  // namespace apiclient
