#include "apiclient/path.h"

#include <cstring>

namespace apiclient {
namespace {

// unreserved, sub-delims, ":" and "@"
bool StaysInSegment(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("-._~!$&'()*+,;=:@", c) != nullptr;
}

}  // namespace

std::string EncodePathSegment(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (StaysInSegment(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string ObjectPath(std::string_view collection, std::string_view name) {
  std::string path = "/objects/";
  path += collection;
  path += '/';
  path += EncodePathSegment(name);
  return path;
}

std::string ServicePath(std::string_view hostname, std::string_view serviceName) {
  return ObjectPath("services", hostname) + "!" + EncodePathSegment(serviceName);
}

}  // namespace apiclient
