// Message formatting: each "%s" takes the text of the next argument.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace common {

inline std::string_view FormatArgText(std::string_view s) { return s; }
inline std::string_view FormatArgText(const std::string& s) { return s; }
inline std::string_view FormatArgText(const char* s) { return s; }
inline std::string_view FormatArgText(const Error& e) { return e.message(); }

inline void FormatInto(std::string& out, std::string_view fmt) { out.append(fmt); }

template <class First, class... Rest>
void FormatInto(std::string& out, std::string_view fmt, const First& first, const Rest&... rest) {
  size_t at = fmt.find("%s");
  if (at == std::string_view::npos) {
    out.append(fmt);
    return;
  }
  out.append(fmt.substr(0, at));
  out.append(FormatArgText(first));
  FormatInto(out, fmt.substr(at + 2), rest...);
}

// Format("Failed to Read Host %s : %s", name, reason)
template <class... Args>
std::string Format(std::string_view fmt, const Args&... args) {
  std::string out;
  FormatInto(out, fmt, args...);
  return out;
}

}  // namespace common
