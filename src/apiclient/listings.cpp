#include "apiclient/listings.h"

#include "apiclient/client.h"
#include "apiclient/operations.h"

namespace apiclient {

namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

std::string EncodeQueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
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
  if (!filter.empty()) path += "?filter=" + EncodeQueryValue(filter);
  return path;
}

common::Result<std::vector<json::Value>> Server::ListObjects(std::string_view collection,
                                                             std::string_view filter) {
  common::Result<APIResult> result = NewAPIRequest("GET", ListingPath(collection, filter), "");
  if (!result) return result.error();
  std::vector<json::Value> entries;
  // The server answers 404 "No objects found." both when nothing matches and
  // when it cannot parse the filter.
  if (result->Code == 404 && result->Results.isNull()) return entries;
  if (result->Code != 200) return WithoutSecrets(internal::RefusalError(*result));
  if (result->Results.isNull()) return entries;
  if (!result->Results.isArray()) {
    return common::Error("the listing of " + std::string(collection) +
                         " holds results that are not a list");
  }
  for (const json::Value& entry : result->Results.asArray()) {
    if (!entry.isObject()) {
      return common::Error("the listing of " + std::string(collection) +
                           " holds a result that is not an object");
    }
    entries.push_back(entry);
  }
  return entries;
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
