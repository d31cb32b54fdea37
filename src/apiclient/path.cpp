/*
 * Builds the request paths of objects and refuses names that would make a path address something
 * else. ObjectPath and ServicePath only encode and join, so a name has to be checked separately.
 * The Check functions return nothing for an acceptable name and otherwise an error that quotes the
 * text refused.
 */
#include "apiclient/path.h"

#include <cstring>

#include "apiclient/redact.h"

namespace apiclient {
namespace {

// unreserved, sub-delims, ":" and "@"
bool StaysInSegment(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating zero of its string, so without the test for 0 a NUL byte
  // would be kept unencoded.
  return c != 0 && std::strchr("-._~!$&'()*+,;=:@", c) != nullptr;
}

// Encoding cannot defuse these names: it keeps dots as they are, and "." and ".." have a meaning
// of their own as URL path segments.
bool AddressesNoObject(std::string_view name) {
  return name.empty() || name == "." || name == "..";
}

}  // namespace

common::MaybeError CheckName(std::string_view what, std::string_view name) {
  if (!AddressesNoObject(name)) return std::nullopt;
  return common::Error("invalid " + std::string(what) + " " + Quote(name) +
                       ": a name must not be empty, \".\" or \"..\"");
}

common::MaybeError CheckNameParts(std::string_view what, std::string_view name) {
  size_t start = 0;
  // The part after the last "!" is checked too: "a!" yields "a" and then an empty part, which is
  // refused. start never exceeds the length of the name, so substr does not throw.
  while (true) {
    size_t bang = name.find('!', start);
    std::string_view part =
        name.substr(start, bang == std::string_view::npos ? bang : bang - start);
    if (AddressesNoObject(part)) {
      return common::Error("invalid " + std::string(what) + " " + Quote(name) +
                           ": no part between \"!\" may be empty, \".\" or \"..\"");
    }
    if (bang == std::string_view::npos) return std::nullopt;
    start = bang + 1;
  }
}

common::MaybeError CheckNoBang(std::string_view what, std::string_view part) {
  if (part.find('!') == std::string_view::npos) return std::nullopt;
  return common::Error("invalid " + std::string(what) + " " + Quote(part) +
                       ": \"!\" separates the parts of an ID, so no part may hold one");
}

common::MaybeError CheckNamePart(std::string_view what, std::string_view part) {
  if (auto refused = CheckName(what, part)) return refused;
  return CheckNoBang(what, part);
}

common::MaybeError CheckObjectPath(std::string_view path) {
  constexpr std::string_view kObjects = "/objects/";
  // Paths outside "/objects/" pass unchecked.
  if (path.substr(0, kObjects.size()) != kObjects) return std::nullopt;
  std::string_view rest = path.substr(kObjects.size());
  // The query is cut off first, as a "/" inside it separates no segments. "/objects/hosts/?x=1"
  // leaves "hosts/", whose second segment is empty and is refused.
  std::string_view below = rest.substr(0, rest.find('?'));
  while (true) {
    size_t next = below.find('/');
    if (AddressesNoObject(below.substr(0, next))) {
      return common::Error("refusing to send a request to " + Quote(path) + ": it names no object");
    }
    if (next == std::string_view::npos) return std::nullopt;
    below.remove_prefix(next + 1);
  }
}

std::string PercentEncode(std::string_view text, bool (*keep)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // The shift and mask below need an unsigned value: a plain char above 0x7F may be negative and
    // would index outside kHex. The byte 0xC3 becomes "%C3".
    unsigned char c = static_cast<unsigned char>(ch);
    if (keep(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string EncodePathSegment(std::string_view name) { return PercentEncode(name, StaysInSegment); }

std::string ObjectPath(std::string_view collection, std::string_view name) {
  std::string path = "/objects/";
  // The collection goes in as it is; only the name is encoded.
  path += collection;
  path += '/';
  path += EncodePathSegment(name);
  return path;
}

std::string ServicePath(std::string_view hostname, std::string_view serviceName) {
  // Encoding keeps a "!" inside either part, where it would look like the separator, hence
  // CheckNoBang for such parts.
  return ObjectPath("services", hostname) + "!" + EncodePathSegment(serviceName);
}

}  // namespace apiclient
