// Times as RFC 3339 text, as users write them and as Terraform's timestamp()
// and timeadd() produce them, and as the server's Unix seconds.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace korvia2 {

// "2026-12-21T18:00:00Z", "2026-12-21T19:00:00+01:00" or with a fraction of
// a second ("...:00.25Z"): the Unix seconds it stands for. "T" and "Z" may be
// lower case. Anything else, an impossible date or time of day included, is
// an error saying what is wrong.
common::Result<double> ParseRFC3339(std::string_view text);

// Unix seconds as RFC 3339 text in UTC, with the fraction only when there is
// one: 1900000000 is "2030-03-17T17:46:40Z".
std::string FormatRFC3339(double seconds);

}  // namespace korvia2
