// Object paths below the base URL, and the percent-encoding of names in them.
#pragma once

#include <string>
#include <string_view>

namespace apiclient {

// A name as one path segment: letters, digits, "-._~", the sub-delimiters "!$&'()*+,;=",
// ":" and "@" stay; every other byte becomes "%" and two upper-case hex digits.
std::string EncodePathSegment(std::string_view name);

// "/objects/" + collection + "/" + the encoded name, e.g. ObjectPath("hosts", "web 01")
// is "/objects/hosts/web%2001".
std::string ObjectPath(std::string_view collection, std::string_view name);

// "/objects/services/" + encoded host + "!" + encoded service.
std::string ServicePath(std::string_view hostname, std::string_view serviceName);

// Appended to the path of every delete except a host group's.
inline constexpr std::string_view kCascadeQuery = "?cascade=1";

}  // namespace apiclient
