/*
 * Finds which objects on the server refer to a given one, and sorts them into parts that a
 * cascading delete takes along and users that merely name it. A table of relations describes who
 * can refer to each kind of object. FindReferrers picks the table, FindAll goes through its rows,
 * and Collect sends one filtered listing per row and merges the answers without duplicates.
 * CascadeOwners reads the host and service tables the other way round, from a referring object to
 * the hosts and services it depends on for its existence. The remaining functions put collections
 * and referrers into words.
 */
#include "korvia2/referrers.h"

#include <algorithm>

#include "apiclient/json.h"
#include "apiclient/listings.h"
#include "apiclient/redact.h"

namespace korvia2 {

namespace {

constexpr size_t kNamesShown = 10;

// One kind of object that refers to another through one attribute (for a
// service, through the attribute that holds its host's name and the one that
// holds its short name).
struct Relation {
  std::string_view collection;             // of the referring objects
  // Written out in each row because it cannot be had by cutting the last letter of every
  // collection: "dependencies" goes with "dependency".
  std::string_view variable;               // their name in a filter: "service", "dependency", ...
  std::string_view attribute;              // holds the name (for a service: its host's name)
  // Decides the form of the filter: a test for membership in a list instead of an equality.
  bool member = false;                     // the attribute is a list that holds the name
  std::string_view serviceAttribute = {};  // for a service: holds its short name
  // Decides whether FindAll puts the finds in `parts` or in `users`.
  bool part = true;                        // deleted with the object; else a user of it
};

// All rows leave `part` at true. They set no condition on a service, so a notification for one of
// the host's services matches by its host_name too.
constexpr Relation kHostRelations[] = {
    {"services", "service", "host_name"},
    {"notifications", "notification", "host_name"},
    {"dependencies", "dependency", "child_host_name"},
    {"dependencies", "dependency", "parent_host_name"},
    {"scheduleddowntimes", "scheduleddowntime", "host_name"},
    {"downtimes", "downtime", "host_name"},
};

// Both the host's name and the short name have to match, because other hosts can have a service of
// the same short name.
constexpr Relation kServiceRelations[] = {
    {"notifications", "notification", "host_name", false, "service_name"},
    {"dependencies", "dependency", "child_host_name", false, "child_service_name"},
    {"dependencies", "dependency", "parent_host_name", false, "parent_service_name"},
    {"scheduleddowntimes", "scheduleddowntime", "host_name", false, "service_name"},
    {"downtimes", "downtime", "host_name", false, "service_name"},
};

// The empty fifth field only holds the place of serviceAttribute, so that the closing false
// reaches `part` and makes these users.
constexpr Relation kHostgroupRelations[] = {
    {"hosts", "host", "groups", true, {}, false},
    {"hostgroups", "hostgroup", "groups", true, {}, false},
};

constexpr Relation kCheckcommandRelations[] = {
    {"hosts", "host", "check_command", false, {}, false},
    {"services", "service", "check_command", false, {}, false},
};

constexpr Relation kUserRelations[] = {
    {"notifications", "notification", "users", true, {}, false},
};

constexpr Relation kServicegroupRelations[] = {
    {"services", "service", "groups", true, {}, false},
    {"servicegroups", "servicegroup", "groups", true, {}, false},
};

constexpr Relation kUsergroupRelations[] = {
    {"users", "user", "groups", true, {}, false},
    {"usergroups", "usergroup", "groups", true, {}, false},
    {"notifications", "notification", "user_groups", true, {}, false},
};

// `includes` and `excludes` are lists, hence the true. A period that names this one in both is
// found twice and kept once.
constexpr Relation kTimeperiodRelations[] = {
    {"hosts", "host", "check_period", false, {}, false},
    {"services", "service", "check_period", false, {}, false},
    {"users", "user", "period", false, {}, false},
    {"notifications", "notification", "period", false, {}, false},
    {"dependencies", "dependency", "period", false, {}, false},
    {"timeperiods", "timeperiod", "includes", true, {}, false},
    {"timeperiods", "timeperiod", "excludes", true, {}, false},
};

constexpr Relation kNotificationcommandRelations[] = {
    {"notifications", "notification", "command", false, {}, false},
};

constexpr Relation kEventcommandRelations[] = {
    {"hosts", "host", "event_command", false, {}, false},
    {"services", "service", "event_command", false, {}, false},
};

// The objects a zone holds, and the zones below it.
constexpr Relation kZoneRelations[] = {
    {"zones", "zone", "parent", false, {}, false},
    {"hosts", "host", "zone", false, {}, false},
    {"services", "service", "zone", false, {}, false},
    {"hostgroups", "hostgroup", "zone", false, {}, false},
    {"servicegroups", "servicegroup", "zone", false, {}, false},
    {"usergroups", "usergroup", "zone", false, {}, false},
    {"users", "user", "zone", false, {}, false},
    {"notifications", "notification", "zone", false, {}, false},
    {"dependencies", "dependency", "zone", false, {}, false},
    {"scheduleddowntimes", "scheduleddowntime", "zone", false, {}, false},
    {"timeperiods", "timeperiod", "zone", false, {}, false},
    {"checkcommands", "checkcommand", "zone", false, {}, false},
    {"notificationcommands", "notificationcommand", "zone", false, {}, false},
    {"eventcommands", "eventcommand", "zone", false, {}, false},
    {"apiusers", "apiuser", "zone", false, {}, false},
    {"endpoints", "endpoint", "zone", false, {}, false},
};

// Gives null when the entry has no `attrs` object or no such key. The pointer leads into `entry`,
// so it must not be kept longer than the entry.
const apiclient::json::Value* Attr(const apiclient::json::Value& entry, std::string_view key) {
  const apiclient::json::Value* attrs = entry.find("attrs");
  if (attrs == nullptr || !attrs->isObject()) return nullptr;
  return attrs->find(std::string(key));
}

// An empty string stands for an absent attribute and for one that is not a string; callers cannot
// tell these apart.
std::string StringAttr(const apiclient::json::Value& entry, std::string_view key) {
  const apiclient::json::Value* value = Attr(entry, key);
  return value != nullptr && value->isString() ? value->asString() : std::string();
}

// The referrers one relation finds, added to `out` unless there already.
common::MaybeError Collect(apiclient::Server& server, const Relation& relation,
                           std::string_view value, std::string_view service,
                           std::vector<Referrer>& out) {
  std::string variable(relation.variable);
  std::string ref = variable + "." + std::string(relation.attribute);
  // For a host group "web" the filter asks for web in host.groups; for a check command "web" it
  // asks for host.check_command==web, with the name as FilterString writes it.
  std::string filter = relation.member ? apiclient::FilterString(value) + " in " + ref
                                       : ref + "==" + apiclient::FilterString(value);
  // For the service "web01!http", a notification must have host_name web01 and service_name http.
  // Rows without a serviceAttribute ignore `service`.
  if (!relation.serviceAttribute.empty()) {
    filter += " && " + variable + "." + std::string(relation.serviceAttribute) +
              "==" + apiclient::FilterString(service);
  }
  // The name, and whether the server's own rules made the object: nothing else is read.
  auto entries = server.ListObjects(relation.collection, filter, {"__name", "package"});
  if (!entries) return entries.error();
  for (const apiclient::json::Value& entry : *entries) {
    Referrer r;
    r.collection = relation.collection;
    const apiclient::json::Value* name = entry.find("name");
    // The entry's own name comes first; the requested `__name` attribute is the fallback.
    r.name = name != nullptr && name->isString() ? name->asString() : StringAttr(entry, "__name");
    // An object without a name fails the look-up instead of being skipped, as the result would
    // otherwise hide a referrer.
    if (r.name.empty()) {
      return common::Error("the listing of " + r.collection + " holds an object without a name");
    }
    const apiclient::json::Value* package = Attr(entry, "package");
    // Only a package that is present, is a string and differs from "_api" marks the object as
    // generated; a missing package leaves it false.
    r.generated = package != nullptr && package->isString() && package->asString() != "_api";
    // Rows of one table can find the same object: a dependency with the host as both child and
    // parent matches two. Collection and name together identify it, since a host and a host group
    // may share a name.
    bool seen = std::any_of(out.begin(), out.end(), [&](const Referrer& o) {
      return o.collection == r.collection && o.name == r.name;
    });
    if (!seen) out.push_back(std::move(r));
  }
  return std::nullopt;
}

// Taking the table as an array reference lets the compiler supply its length, so a row can be
// added to a table without changing a count.
template <size_t N>
common::Result<Referrers> FindAll(apiclient::Server& server, const Relation (&relations)[N],
                                  std::string_view value, std::string_view service) {
  Referrers found;
  for (const Relation& relation : relations) {
    std::vector<Referrer>& out = relation.part ? found.parts : found.users;
    // The first failed row ends the search and drops earlier finds, so a caller cannot take a
    // partial answer for the whole.
    if (auto err = Collect(server, relation, value, service, out)) return *err;
  }
  return found;
}

}  // namespace

common::Result<Referrers> FindReferrers(apiclient::Server& server, std::string_view collection,
                                        std::string_view name) {
  if (collection == "hosts") return FindAll(server, kHostRelations, name, {});
  if (collection == "services") {
    // "H!S": the host's name ends at the first "!".
    size_t bang = name.find('!');
    // A name without "!" is refused before any request is sent.
    if (bang == std::string_view::npos) {
      return common::Error("a service's name is \"host!service\", not " + apiclient::Quote(name));
    }
    // Only the first "!" splits the name: "web01!disk!c" gives the host "web01" and the service
    // "disk!c".
    return FindAll(server, kServiceRelations, name.substr(0, bang), name.substr(bang + 1));
  }
  if (collection == "hostgroups") return FindAll(server, kHostgroupRelations, name, {});
  if (collection == "checkcommands") return FindAll(server, kCheckcommandRelations, name, {});
  if (collection == "users") return FindAll(server, kUserRelations, name, {});
  // No relation points at a notification, so the answer is empty without asking the server.
  if (collection == "notifications") return Referrers{};
  if (collection == "servicegroups") return FindAll(server, kServicegroupRelations, name, {});
  if (collection == "usergroups") return FindAll(server, kUsergroupRelations, name, {});
  if (collection == "timeperiods") return FindAll(server, kTimeperiodRelations, name, {});
  if (collection == "notificationcommands") {
    return FindAll(server, kNotificationcommandRelations, name, {});
  }
  if (collection == "eventcommands") return FindAll(server, kEventcommandRelations, name, {});
  if (collection == "zones") return FindAll(server, kZoneRelations, name, {});
  // An unknown collection is an error, because an empty result would read as "nothing refers to
  // it".
  return common::Error("no look-up of what refers to objects of " + std::string(collection));
}

// `attr` returns the text of one attribute of the referring object, and an empty string where
// there is none. A dependency of "db1!ping" on "web01!http" yields four owners: both hosts, then
// both services. A collection in neither table yields none.
std::vector<ObjectRef> CascadeOwners(std::string_view collection,
                                     const std::function<std::string(std::string_view)>& attr) {
  std::vector<ObjectRef> owners;
  // Keeps each owner once: a dependency between two services of the same host names that host
  // twice.
  auto add = [&](ObjectRef owner) {
    if (std::find(owners.begin(), owners.end(), owner) == owners.end()) {
      owners.push_back(std::move(owner));
    }
  };
  for (const Relation& r : kHostRelations) {
    if (r.collection != collection) continue;
    std::string host = attr(r.attribute);
    if (!host.empty()) add({"hosts", host});
  }
  for (const Relation& r : kServiceRelations) {
    if (r.collection != collection) continue;
    std::string host = attr(r.attribute), service = attr(r.serviceAttribute);
    // Both halves are needed for a service's full name. A notification for a host alone has no
    // service name and so has only the host as its owner.
    if (!host.empty() && !service.empty()) add({"services", host + "!" + service});
  }
  return owners;
}

// Returns the singular and the plural, in that order. The table is needed only for collections
// whose words the rule at the end would get wrong, such as "hostgroups", which is written as two
// words.
std::pair<std::string, std::string> CollectionWords(std::string_view collection) {
  static const std::pair<std::string_view, std::pair<std::string_view, std::string_view>> kWords[] =
      {
          {"dependencies", {"dependency", "dependencies"}},
          {"scheduleddowntimes", {"scheduled downtime", "scheduled downtimes"}},
          {"downtimes", {"runtime downtime", "runtime downtimes"}},
          {"hostgroups", {"host group", "host groups"}},
          {"servicegroups", {"service group", "service groups"}},
          {"usergroups", {"user group", "user groups"}},
          {"timeperiods", {"time period", "time periods"}},
          {"checkcommands", {"check command", "check commands"}},
          {"notificationcommands", {"notification command", "notification commands"}},
          {"eventcommands", {"event command", "event commands"}},
          {"apiusers", {"API user", "API users"}},
      };
  for (const auto& [c, words] : kWords) {
    if (c == collection) return {std::string(words.first), std::string(words.second)};
  }
  std::string many(collection);
  // "hosts" gives "host" and "hosts". A name that does not end in "s" is used for both, and the
  // check for an empty name must come before back().
  std::string one = !many.empty() && many.back() == 's' ? many.substr(0, many.size() - 1) : many;
  return {one, many};
}

std::string NameList(const std::vector<Referrer>& referrers) {
  std::string out;
  for (size_t i = 0; i < referrers.size() && i < kNamesShown; ++i) {
    if (i > 0) out += ", ";
    out += referrers[i].name;
  }
  // Twelve referrers give ten names and " and 2 more"; exactly ten give no ending, and none give
  // an empty string.
  if (referrers.size() > kNamesShown) {
    out += " and " + std::to_string(referrers.size() - kNamesShown) + " more";
  }
  return out;
}

}  // namespace korvia2
