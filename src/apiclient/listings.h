// Listings of a whole object kind, optionally narrowed by the server's filter
// expressions (`GET /objects/<collection>?filter=...`).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace apiclient {

// A filter expression's string literal: `text` in double quotes, with `\` and
// `"` escaped, e.g. FilterString("db\"1") is "db\"1" with the quote escaped;
// a newline, return and tab as \n, \r and \t, other control bytes and 0x7f
// as three octal digits (\001).
std::string FilterString(std::string_view text);

// `text` percent-encoded as a query value: every byte but the unreserved
// ones ("A-Za-z0-9-._~") as "%" and two hex digits, a space as "%20" (the
// server does not read "+" as a space).
std::string EncodeQueryValue(std::string_view text);

// The variable by which the server's filters name an object of
// `collection`: its type in lower case ("hosts": "host", "dependencies":
// "dependency").
std::string FilterVariable(std::string_view collection);

// The filter that selects the objects of `collection` named exactly
// `names`, whole names (a service's "host!service") compared byte for byte:
// host.__name in ["a", "b"].
std::string NamesFilter(std::string_view collection, const std::vector<std::string>& names);

// The query that asks the server for these attributes only: "?attrs=a&attrs=b",
// each name percent-encoded as a query value; empty for none.
std::string AttrsQuery(const std::vector<std::string>& attrs);

// The path of a listing: "/objects/" + collection, then the AttrsQuery of
// `attrs`, and when `filter` is not empty "filter=" + the expression
// percent-encoded as a query value.
std::string ListingPath(std::string_view collection, std::string_view filter,
                        const std::vector<std::string>& attrs = {});

}  // namespace apiclient
