#include "apiclient/listings.h"

#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string FilterString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string ListingPath(std::string_view collection, std::string_view filter) {
  std::string path = "/objects/";
  path += collection;
  if (!filter.empty()) path += "?filter=" + PercentEncode(filter, Unreserved);
  return path;
}

common::Result<std::vector<json::Value>> Server::ListObjects(std::string_view collection,
                                                             std::string_view filter) {
  // The server answers 404 "No objects found." both when nothing matches and
  // when it cannot parse the filter.
  return internal::GetEntries(*this, ListingPath(collection, filter),
                              "the listing of " + std::string(collection));
}

common::Result<std::vector<std::string>> Server::ListObjectNames(std::string_view collection,
                                                                 std::string_view filter) {
  common::Result<std::vector<json::Value>> entries = ListObjects(collection, filter);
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
