// Object paths below the base URL, and the percent-encoding of names in them.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace apiclient {

// A name as one path segment: letters, digits, "-._~", the sub-delimiters "!$&'()*+,;=",
// ":" and "@" stay; every other byte becomes "%" and two upper-case hex digits.
std::string EncodePathSegment(std::string_view name);

// `text` with every byte for which `keep` is false written as "%" and two
// upper-case hex digits.
std::string PercentEncode(std::string_view text, bool (*keep)(unsigned char));

// "/objects/" + collection + "/" + the encoded name, e.g. ObjectPath("hosts", "web 01")
// is "/objects/hosts/web%2001".
std::string ObjectPath(std::string_view collection, std::string_view name);

// "/objects/services/" + encoded host + "!" + encoded service.
std::string ServicePath(std::string_view hostname, std::string_view serviceName);

// Refuses a name that would make a path address a collection or its parent: an empty
// name, "." or "..". `what` names it in the error, e.g. "host name".
common::MaybeError CheckName(std::string_view what, std::string_view name);

// CheckName for each "!"-separated part of a composed name (a service's
// "host!service", a notification's "host!service!name").
common::MaybeError CheckNameParts(std::string_view what, std::string_view name);

// Refuses a part of a name that the server joins with "!" (a service's host or
// own name, a part of a notification's, dependency's or scheduled downtime's)
// when it holds "!": the server splits the name there, and would make another
// object than the one named.
common::MaybeError CheckNoBang(std::string_view what, std::string_view part);

// CheckName, then CheckNoBang.
common::MaybeError CheckNamePart(std::string_view what, std::string_view part);

// Refuses an object path ("/objects/<collection>[/...]") with an empty, "." or ".."
// segment: the last guard before a request goes out.
common::MaybeError CheckObjectPath(std::string_view path);

// Appended to the path of the deletes of hosts, services and notifications,
// whose dependants are their own parts. Objects that others only use (host
// groups, check commands, users) are deleted without it.
inline constexpr std::string_view kCascadeQuery = "?cascade=1";

}  // namespace apiclient
