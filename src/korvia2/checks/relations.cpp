/*
 * Reads the references declared on the kinds' fields into Links. LinksFrom covers one kind,
 * LinksTo runs it over AllKinds and keeps what points at the given kind, and UsersOf and PartsOf
 * divide that list by relation. Kinds are matched by address, so pass the objects that AllKinds
 * lists, not copies.
 */
#include "korvia2/checks/relations.h"

#include <algorithm>
#include <cctype>

#include "korvia2/kinds/kinds.h"

namespace korvia2 {

namespace {

// Listed by their kinds up to this many; more are "objects".
constexpr size_t kKindsNamed = 6;

}  // namespace

std::vector<Link> LinksFrom(const Kind& kind) {
  std::vector<Link> out;
  for (const Field& f : kind.fields) {
    if (!f.reference) continue;
    // A template reference points back at its own kind, and `kind()` is not called for it.
    Link link{&kind, &f, nullptr, f.reference->templates ? &kind : &f.reference->kind()};
    if (!f.reference->hostAttr.empty()) link.host = kind.Find(f.reference->hostAttr);
    out.push_back(link);
  }
  return out;
}

std::vector<Link> LinksTo(const Kind& kind) {
  std::vector<Link> out;
  for (const Kind* from : AllKinds()) {
    for (const Link& link : LinksFrom(*from)) {
      // Without the templates test, each kind's template reference would count as a use of its own
      // objects.
      if (!link.templates() && link.to == &kind) out.push_back(link);
    }
  }
  return out;
}

std::vector<Link> UsersOf(const Kind& kind) {
  std::vector<Link> out = LinksTo(kind);
  out.erase(std::remove_if(out.begin(), out.end(), [](const Link& l) { return l.part(); }),
            out.end());
  return out;
}

std::vector<Link> PartsOf(const Kind& kind) {
  std::vector<Link> out = LinksTo(kind);
  out.erase(std::remove_if(out.begin(), out.end(), [](const Link& l) { return !l.part(); }),
            out.end());
  return out;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    // Only the last item gets " and ": two items give "a and b", and one stands alone.
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

std::string ReferrerWords(const std::vector<Link>& links, const Kind& of) {
  std::vector<const Kind*> kinds;
  for (const Link& l : links) {
    if (std::find(kinds.begin(), kinds.end(), l.from) == kinds.end()) kinds.push_back(l.from);
  }
  std::vector<std::string> words;
  // With seven kinds the result is "objects", or "objects and zones" when zones are `of` and among
  // them.
  if (kinds.size() > kKindsNamed) {
    words.push_back("objects");
    if (std::find(kinds.begin(), kinds.end(), &of) != kinds.end()) {
      words.push_back(of.ReferredAs().second);
    }
  } else {
    for (const Kind* k : kinds) words.push_back(k->ReferredAs().second);
  }
  return Joined(words);
}

std::string FilterVariable(const Kind& kind) {
  std::string out = kind.serverType;
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace korvia2
