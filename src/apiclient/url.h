// URL references by the generic syntax of RFC 3986.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace apiclient {

struct URLParts {
  std::string scheme;  // lower case
  std::string path;    // percent-decoded
  bool hasQuery = false;
  bool hasFragment = false;
  // The authority's host as written ("[::1]" with its brackets), where it
  // stands in the text, and its port ("" when none is given).
  std::string host;
  size_t hostOffset = 0;
  std::string port;
};

// Parses a URL or a relative reference. The error says what is wrong
// ("invalid URL escape "%zz"") without repeating the URL, and never quotes
// the userinfo, which may hold a password.
common::Result<URLParts> ParseURL(std::string_view text);

}  // namespace apiclient
