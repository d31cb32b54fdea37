#include "apiclient/listings.h"

#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"
#include "apiclient/redact.h"

namespace apiclient {

namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string FilterString(std::string_view text) { return QuoteEscaped(text, ControlEscape::Octal); }

std::string EncodeQueryValue(std::string_view text) { return PercentEncode(text, Unreserved); }

std::string FilterVariable(std::string_view collection) {
  std::string variable(collection);
  if (variable.ends_with("ies")) return variable.substr(0, variable.size() - 3) + "y";
  if (variable.ends_with("s")) variable.pop_back();
  return variable;
}

std::string NamesFilter(std::string_view collection, const std::vector<std::string>& names) {
  std::string filter = FilterVariable(collection) + ".__name in [";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) filter += ", ";
    filter += FilterString(names[i]);
  }
  return filter + "]";
}

std::string AttrsQuery(const std::vector<std::string>& attrs) {
  std::string query;
  for (const std::string& attr : attrs) {
    query += query.empty() ? "?attrs=" : "&attrs=";
    query += EncodeQueryValue(attr);
  }
  return query;
}

std::string ListingPath(std::string_view collection, std::string_view filter,
                        const std::vector<std::string>& attrs) {
  std::string path = "/objects/";
  path += collection;
  path += AttrsQuery(attrs);
  if (!filter.empty()) {
    path += attrs.empty() ? "?filter=" : "&filter=";
    path += EncodeQueryValue(filter);
  }
  return path;
}

common::Result<std::vector<json::Value>> Server::ListObjects(
    std::string_view collection, std::string_view filter, const std::vector<std::string>& attrs) {
  // The server answers a filter that matches nothing with 200 and no results,
  // and 404 "No objects found." for one it cannot use (an unknown attribute, a
  // syntax error): that listing was not made.
  std::string what = "the listing of " + std::string(collection);
  std::string notFound = filter.empty() ? "the server answered 404 to " + what
                                        : "the server could not use the filter " +
                                              Quote(Shorten(std::string(filter))) + " of " + what;
  return internal::GetEntries(*this, ListingPath(collection, filter, attrs), what, notFound);
}

common::Result<std::vector<std::string>> Server::ListObjectNames(std::string_view collection,
                                                                 std::string_view filter) {
  // Each result names its object whatever attributes it holds: ask for the least.
  common::Result<std::vector<json::Value>> entries = ListObjects(collection, filter, {"__name"});
  if (!entries) return entries.error();
  std::vector<std::string> names;
  for (const json::Value& entry : *entries) {
    const json::Value* name = entry.find("name");
    if (name == nullptr || !name->isString()) {
      return common::Error("the listing of " + std::string(collection) +
                           " holds an object without a name");
    }
    names.push_back(name->asString());
  }
  return names;
}

}  // namespace apiclient
