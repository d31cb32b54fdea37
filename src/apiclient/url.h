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
};

// Parses a URL or a relative reference. The error says what is wrong
// ("invalid URL escape "%zz"") without repeating the URL, and never quotes
// the userinfo, which may hold a password.
common::Result<URLParts> ParseURL(std::string_view text);

}  // namespace apiclient
