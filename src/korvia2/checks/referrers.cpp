/*
 * Turns the references declared between kinds into filtered listings, one for each link that
 * points at the target, and sorts the objects found into its parts and its users. The first
 * listing that fails ends the look-up, so a caller gets a full answer or an error, not a partial
 * one. The opposite direction, from an object's own attributes to its owners, asks the server
 * nothing. The remaining functions put collections and results into words for messages.
 */
#include "korvia2/checks/referrers.h"

#include <algorithm>

#include "apiclient/json.h"
#include "apiclient/listings.h"
#include "apiclient/redact.h"
#include "korvia2/checks/relations.h"
#include "korvia2/kinds/kinds.h"

namespace korvia2 {

namespace {

constexpr size_t kNamesShown = 10;

const apiclient::json::Value* Attr(const apiclient::json::Value& entry, std::string_view key) {
  const apiclient::json::Value* attrs = entry.find("attrs");
  if (attrs == nullptr || !attrs->isObject()) return nullptr;
  return attrs->find(std::string(key));
}

// An attribute that is absent or no string reads as empty, which Collect then treats as having no
// name.
std::string StringAttr(const apiclient::json::Value& entry, std::string_view key) {
  const apiclient::json::Value* value = Attr(entry, key);
  return value != nullptr && value->isString() ? value->asString() : std::string();
}

// The referrers one link finds, added to `out` unless there already: those
// whose attribute names `value` (for a service's name: whose host attribute
// names `value` and whose attribute `service`).
common::MaybeError Collect(apiclient::Server& server, const Link& link, std::string_view value,
                           std::string_view service, std::vector<Referrer>& out) {
  std::string variable = FilterVariable(*link.from);
  // For a service's name `value` is only the host part, so the host attribute is tested here and
  // the link's own field in the && clause below.
  const Field& named = link.host != nullptr ? *link.host : *link.field;
  std::string ref = variable + "." + named.serverKey;
  // A list or set is searched with `in`, a single value compared: `value in host.groups`, but
  // `host.check_command==value`.
  bool member = named.kind == tfplugin::AttrKind::ListOfString ||
                named.kind == tfplugin::AttrKind::SetOfString;
  std::string filter = member ? apiclient::FilterString(value) + " in " + ref
                              : ref + "==" + apiclient::FilterString(value);
  // Both halves must hold for the same object: "web01!http" must not match what refers to "http"
  // on another host.
  if (link.host != nullptr) {
    filter +=
        " && " + variable + "." + link.field->serverKey + "==" + apiclient::FilterString(service);
  }
  // The name, and whether the server's own rules made the object: nothing else is read.
  auto entries = server.ListObjects(link.from->collection, filter, {"__name", "package"});
  if (!entries) return entries.error();
  for (const apiclient::json::Value& entry : *entries) {
    Referrer r;
    r.collection = link.from->collection;
    const apiclient::json::Value* name = entry.find("name");
    r.name = name != nullptr && name->isString() ? name->asString() : StringAttr(entry, "__name");
    // Fails the whole look-up, since leaving the object out would make the answer look complete.
    if (r.name.empty()) {
      return common::Error("the listing of " + r.collection + " holds an object without a name");
    }
    // Without a readable `package` the object counts as not generated, so the replacement warning
    // lists it as lost.
    const apiclient::json::Value* package = Attr(entry, "package");
    r.generated = package != nullptr && package->isString() && package->asString() != "_api";
    // Two links can find one object, such as a dependency whose child and parent are the same
    // host. The collection is compared too, as different collections may hold equal names.
    bool seen = std::any_of(out.begin(), out.end(), [&](const Referrer& o) {
      return o.collection == r.collection && o.name == r.name;
    });
    if (!seen) out.push_back(std::move(r));
  }
  return std::nullopt;
}

}  // namespace

common::Result<Referrers> FindReferrers(apiclient::Server& server, std::string_view collection,
                                        std::string_view name) {
  const Kind* kind = KindOfCollection(collection);
  if (kind == nullptr) {
    return common::Error("no look-up of what refers to objects of " + std::string(collection));
  }
  std::vector<Link> links = LinksTo(*kind);
  std::string_view value = name, service;
  // One link with a host attribute decides how the name is read for all links, since `value` and
  // `service` are set once before the loop.
  bool ofHost =
      std::any_of(links.begin(), links.end(), [](const Link& l) { return l.host != nullptr; });
  if (ofHost) {
    // "H!S": the host's name ends at the first "!".
    size_t bang = name.find('!');
    if (bang == std::string_view::npos) {
      return common::Error("a " + kind->word + "'s name is \"host!" + kind->word + "\", not " +
                           apiclient::Quote(name));
    }
    // "web01!http" gives "web01" and "http"; any further "!" stays in the service's part.
    value = name.substr(0, bang);
    service = name.substr(bang + 1);
  }
  Referrers found;
  for (const Link& link : links) {
    std::vector<Referrer>& out = link.part() ? found.parts : found.users;
    if (auto err = Collect(server, link, value, service, out)) return *err;
  }
  return found;
}

std::vector<ObjectRef> CascadeOwners(std::string_view collection,
                                     const std::function<std::string(std::string_view)>& attr) {
  std::vector<ObjectRef> owners;
  const Kind* kind = KindOfCollection(collection);
  if (kind == nullptr) return owners;
  // Going through the owner kinds outermost orders the result by AllKinds first and by attribute
  // second.
  for (const Kind* owner : AllKinds()) {
    for (const Link& link : LinksFrom(*kind)) {
      if (!link.part() || link.to != owner) continue;
      std::string name = attr(link.field->serverKey);
      // An unset attribute names no owner: a notification with only a host yields just that host.
      if (name.empty()) continue;
      if (link.host != nullptr) {
        std::string host = attr(link.host->serverKey);
        // A service cannot be named in full without its host, so the link is skipped.
        if (host.empty()) continue;
        name = host + "!" + name;
      }
      ObjectRef ref{owner->collection, name};
      if (std::find(owners.begin(), owners.end(), ref) == owners.end()) {
        owners.push_back(std::move(ref));
      }
    }
  }
  return owners;
}

std::pair<std::string, std::string> CollectionWords(std::string_view collection) {
  if (const Kind* kind = KindOfCollection(collection)) return kind->ReferredAs();
  std::string many(collection);
  // A collection that is no kind's loses one final "s" for the singular; the empty check comes
  // first because back() needs a character.
  std::string one = !many.empty() && many.back() == 's' ? many.substr(0, many.size() - 1) : many;
  return {one, many};
}

std::string NameList(const std::vector<Referrer>& referrers) {
  std::string out;
  for (size_t i = 0; i < referrers.size() && i < kNamesShown; ++i) {
    if (i > 0) out += ", ";
    out += referrers[i].name;
  }
  // Twelve referrers give ten names and " and 2 more"; exactly ten give no tail.
  if (referrers.size() > kNamesShown) {
    out += " and " + std::to_string(referrers.size() - kNamesShown) + " more";
  }
  return out;
}

}  // namespace korvia2
