/*
 * Checks the names in a Terraform object against the server, and turns those that match nothing
 * there into plan warnings or into a refused create. Each resource type has a table of the
 * attributes that name other objects. FindMissingReferences gathers the names by collection, asks
 * the server for each group, and maps the answers back to the attributes. WarnMissingReferences
 * lets a failed look-up pass with a warning, while the function CheckedCreate returns sends the
 * create only after a look-up that worked and found nothing missing. Both do nothing extra when
 * CheckReferences says the check is off.
 */
#include "korvia2/reference_check.h"

#include <algorithm>
#include <set>

#include "apiclient/listings.h"
#include "korvia2/resource_common.h"

namespace korvia2 {

namespace {

using tfplugin::Value;

// An attribute that names another object (or a template) of `collection`.
struct Reference {
  std::string_view attribute;
  std::string_view collection;
  // Fills the gap in "names no ... on the server", so it is a singular noun without an article.
  std::string_view word;
  bool templates = false;  // read at /templates/<collection>/<name>
  bool ofHost = false;     // the name is the object's host, "!" and the value
  // The attribute that holds that host, where it is not `hostname`.
  std::string_view hostAttribute = {};
};

// The templates row sets the fourth field, which sends its names to ExistingTemplates instead of
// the object listing.
constexpr Reference kHostReferences[] = {
    {"check_command", "checkcommands", "check command"},
    {"groups", "hostgroups", "host group"},
    {"templates", "hosts", "host template", true},
    {"check_period", "timeperiods", "time period"},
    {"event_command", "eventcommands", "event command"},
    {"command_endpoint", "endpoints", "endpoint"},
    {"zone", "zones", "zone"},
};

constexpr Reference kServiceReferences[] = {
    {"hostname", "hosts", "host"},
    {"check_command", "checkcommands", "check command"},
    {"templates", "services", "service template", true},
    {"check_period", "timeperiods", "time period"},
    {"event_command", "eventcommands", "event command"},
    {"command_endpoint", "endpoints", "endpoint"},
    {"zone", "zones", "zone"},
    {"groups", "servicegroups", "service group"},
};

// A service is known on the server by host and short name together, so hostname "web01" with
// servicename "http" is looked up as "web01!http".
constexpr Reference kNotificationReferences[] = {
    {"hostname", "hosts", "host"},
    {"servicename", "services", "service", false, true},
    {"command", "notificationcommands", "notification command"},
    {"users", "users", "user"},
    {"templates", "notifications", "notification template", true},
    {"user_groups", "usergroups", "user group"},
    {"period", "timeperiods", "time period"},
    {"command_endpoint", "endpoints", "endpoint"},
    {"zone", "zones", "zone"},
};

constexpr Reference kHostgroupReferences[] = {
    {"groups", "hostgroups", "host group"},
    {"templates", "hostgroups", "host group template", true},
    {"zone", "zones", "zone"},
};

constexpr Reference kUserReferences[] = {
    {"groups", "usergroups", "user group"},
    {"period", "timeperiods", "time period"},
    {"templates", "users", "user template", true},
    {"zone", "zones", "zone"},
};

constexpr Reference kCheckcommandReferences[] = {
    {"templates", "checkcommands", "check command template", true},
    {"zone", "zones", "zone"},
};

// A dependency has two hosts, so each service row names the attribute its own host comes from:
// child_host_name "db1" and child_service_name "ping" give "db1!ping".
constexpr Reference kDependencyReferences[] = {
    {"child_host_name", "hosts", "host"},
    {"child_service_name", "services", "service", false, true, "child_host_name"},
    {"parent_host_name", "hosts", "host"},
    {"parent_service_name", "services", "service", false, true, "parent_host_name"},
    {"period", "timeperiods", "time period"},
    {"templates", "dependencies", "dependency template", true},
    {"zone", "zones", "zone"},
};

// The host attribute is host_name here, not hostname, so the service row has to name it.
constexpr Reference kScheduledDowntimeReferences[] = {
    {"host_name", "hosts", "host"},
    {"service_name", "services", "service", false, true, "host_name"},
    {"templates", "scheduleddowntimes", "scheduled downtime template", true},
    {"zone", "zones", "zone"},
};

std::vector<Reference> ReferencesOf(std::string_view type) {
  if (type == "korvia2_host") return {std::begin(kHostReferences), std::end(kHostReferences)};
  if (type == "korvia2_hostgroup") {
    return {std::begin(kHostgroupReferences), std::end(kHostgroupReferences)};
  }
  if (type == "korvia2_user") return {std::begin(kUserReferences), std::end(kUserReferences)};
  if (type == "korvia2_checkcommand") {
    return {std::begin(kCheckcommandReferences), std::end(kCheckcommandReferences)};
  }
  if (type == "korvia2_service") {
    return {std::begin(kServiceReferences), std::end(kServiceReferences)};
  }
  if (type == "korvia2_notification") {
    return {std::begin(kNotificationReferences), std::end(kNotificationReferences)};
  }
  if (type == "korvia2_dependency") {
    return {std::begin(kDependencyReferences), std::end(kDependencyReferences)};
  }
  if (type == "korvia2_scheduleddowntime") {
    return {std::begin(kScheduledDowntimeReferences), std::end(kScheduledDowntimeReferences)};
  }
  // A type without a table has no references: FindMissingReferences then asks the server nothing
  // and reports nothing missing.
  return {};
}

// The known, non-empty names an attribute holds.
std::vector<std::string> NamesIn(const Value& v) {
  std::vector<std::string> out;
  if (v.kind() == Value::Kind::String) {
    if (!v.str().empty()) out.push_back(v.str());
  } else if (v.kind() == Value::Kind::List || v.kind() == Value::Kind::Set) {
    // Elements are judged one by one, so an unknown or empty element is passed over while the rest
    // of the list is still checked.
    for (const Value& e : v.elements()) {
      if (e.kind() == Value::Kind::String && !e.str().empty()) out.push_back(e.str());
    }
  }
  return out;
}

// Names per listing: the filter travels in the URL.
constexpr size_t kNamesPerListing = 100;

// The names of `wanted` that objects of `collection` have, listed with filters
// `<kind>.__name in [...]`.
common::Result<std::set<std::string>> ExistingObjects(apiclient::Server& server,
                                                      std::string_view collection,
                                                      const std::vector<std::string>& wanted) {
  // Cutting one letter is right for the collections the tables use without the templates flag.
  // "dependencies" would become "dependencie", and it stands only in a templates row, which does
  // not come here.
  std::string variable(collection.substr(0, collection.size() - 1));  // "hosts" -> "host"
  std::set<std::string> found;
  // 250 names make three listings, of 100, 100 and 50 names; an empty `wanted` sends no request.
  for (size_t start = 0; start < wanted.size(); start += kNamesPerListing) {
    std::string filter = variable + ".__name in [";
    for (size_t i = start; i < wanted.size() && i < start + kNamesPerListing; ++i) {
      // Compares with `start`, not 0, so that the first name of every batch goes without a leading
      // comma.
      if (i > start) filter += ",";
      filter += apiclient::FilterString(wanted[i]);
    }
    filter += "]";
    auto names = server.ListObjectNames(collection, filter);
    // A failed batch discards the names found so far: with a partial set, names that do exist
    // would be reported as missing.
    if (!names) return names.error();
    found.insert(names->begin(), names->end());
  }
  return found;
}

// Templates are asked for one at a time, one request per name. An empty answer means that there is
// no such template, while an error ends the whole look-up.
common::Result<std::set<std::string>> ExistingTemplates(apiclient::Server& server,
                                                        std::string_view collection,
                                                        const std::vector<std::string>& wanted) {
  std::set<std::string> found;
  for (const std::string& name : wanted) {
    auto entries = server.GetTemplateEntries(collection, name);
    if (!entries) return entries.error();
    if (!entries->empty()) found.insert(name);
  }
  return found;
}

}  // namespace

// Works in two passes: first it collects every name with the attribute it came from, then it runs
// the look-ups and reports the names not found. A null `prior` means a create, where every
// attribute is checked.
common::Result<std::vector<MissingReference>> FindMissingReferences(apiclient::Server& server,
                                                                    std::string_view type,
                                                                    const Value& object,
                                                                    const Value& prior) {
  // `named` keeps pointers into this vector, so it must neither grow nor go away before the last
  // loop ends.
  std::vector<Reference> references = ReferencesOf(type);
  // The names each look-up is asked for, in the order first met.
  struct LookUp {
    std::string_view collection;
    bool templates;
    std::vector<std::string> names;
  };
  std::vector<LookUp> lookUps;
  struct Named {
    const Reference* r;
    std::string full;   // the name on the server
    std::string shown;  // as the attribute holds it
  };
  std::vector<Named> named;
  for (const Reference& r : references) {
    const Value& value = object.attr(r.attribute);
    // On an update, an attribute that keeps its prior value is not looked up, so only names in
    // changed attributes can be reported.
    if (!prior.isNull() && prior.attr(r.attribute) == value) continue;
    const Value& host =
        object.attr(r.hostAttribute.empty() ? "hostname" : std::string(r.hostAttribute));
    // Without a known host the full name cannot be built, so the service name is left unchecked
    // rather than reported.
    if (r.ofHost && host.kind() != Value::Kind::String) continue;
    for (const std::string& name : NamesIn(value)) {
      std::string full = r.ofHost ? host.str() + "!" + name : name;
      // Every mention is recorded, even of a name already met, so that each attribute holding a
      // missing name gets its own report.
      named.push_back({&r, full, name});
      // The templates flag is part of the key: a host group's `groups` and `templates` both point
      // at hostgroups, yet need two look-ups of different kinds.
      auto it = std::find_if(lookUps.begin(), lookUps.end(), [&](const LookUp& l) {
        return l.collection == r.collection && l.templates == r.templates;
      });
      if (it == lookUps.end()) it = lookUps.insert(lookUps.end(), {r.collection, r.templates, {}});
      // The server is asked once per name. A dependency with "web01" as both child and parent host
      // sends it once, but has two entries in `named`.
      if (std::find(it->names.begin(), it->names.end(), full) == it->names.end()) {
        it->names.push_back(full);
      }
    }
  }
  std::vector<MissingReference> missing;
  for (const LookUp& l : lookUps) {
    auto found = l.templates ? ExistingTemplates(server, l.collection, l.names)
                             : ExistingObjects(server, l.collection, l.names);
    // Callers get either the complete list or an error, never a list cut short by a failed
    // look-up.
    if (!found) return found.error();
    for (const Named& n : named) {
      if (n.r->collection != l.collection || n.r->templates != l.templates) continue;
      // The comparison uses the full name, but the report carries the short one: for "web01!http"
      // the user sees "http", as in the configuration.
      if (found->count(n.full) != 0) continue;
      missing.push_back({std::string(n.r->attribute), std::string(n.r->word), n.shown});
    }
  }
  return missing;
}

// `change` is the bare word "create" or "update", set into the sentence. CheckedCreate also uses
// this text as the summary of its error.
std::string MissingReferenceText(const MissingReference& missing, std::string_view change) {
  return missing.attribute + " names no " + missing.word + " " + apiclient::Quote(missing.value) +
         " on the server; the " + std::string(change) +
         " will be refused unless this run creates it first";
}

void WarnMissingReferences(tfplugin::ResourceData& d, const tfplugin::Meta& meta,
                           std::string_view type, std::string_view change) {
  if (!CheckReferences(meta)) return;
  auto server = ServerOf(meta);
  // Without a server there is nothing to ask, and the plan goes on without a warning from here.
  if (!server) return;
  // Only "update" compares with the prior state; for any other word all the names are checked.
  Value prior = change == "update" ? d.Prior() : Value::Null();
  auto missing = FindMissingReferences(**server, type, d.value(), prior);
  // A failed look-up does not stop the plan, which is still usable without this check.
  if (!missing) {
    d.AddWarning(common::Error("Could not check the names this object refers to",
                               "The look-up failed: " + missing.error().message() +
                                   ". The apply looks them up again before the create."));
    return;
  }
  for (const MissingReference& m : *missing) {
    d.AddWarning(common::Error(
        MissingReferenceText(m, change),
        "The server refuses a " + std::string(change) +
            " that names an object it does not have. A create refused this way keeps its name "
            "unusable until the server restarts. Mend the name, or let this run create the " +
            m.word + " first: refer to its resource, so that Terraform creates it before."));
  }
}

tfplugin::PlanCheckFunc UpdateReferenceCheck(std::string_view type) {
  // The type is copied into a string because the returned function can outlive the text behind the
  // view.
  return [type = std::string(type)](tfplugin::ResourceData& d, const tfplugin::PlannedChange&,
                                    const tfplugin::Meta& meta) {
    WarnMissingReferences(d, meta, type, "update");
  };
}

// Wraps `create` with the check. The wrapped function is called at most once, and not at all when
// a look-up fails or a name is missing.
tfplugin::ResourceFunc CheckedCreate(std::string_view type, tfplugin::ResourceFunc create) {
  return [type = std::string(type), create](tfplugin::ResourceData& d,
                                            const tfplugin::Meta& meta) -> common::MaybeError {
    if (!CheckReferences(meta)) return create(d, meta);
    auto server = ServerOf(meta);
    // Unlike in the plan check, having no server is an error here, since the create may not go out
    // unchecked.
    if (!server) return server.error();
    // Looks at the server at the moment of the create, so objects that this run has already made
    // count as existing.
    auto missing = FindMissingReferences(**server, type, d.value(), Value::Null());
    if (!missing) {
      return common::Error(
          "Could not check the names this object refers to: " + missing.error().message(),
          "check_references is on, so the names are looked up before the create; the look-up "
          "failed, and no create was sent. Mend the cause, or turn check_references off, and "
          "apply again.");
    }
    if (missing->empty()) return create(d, meta);
    std::string detail =
        "No create was sent, so the name stays usable. Mend the name, or create the object "
        "first (refer to its resource, so that Terraform creates it before), and apply again.";
    // One missing name is already told in full by the summary. With three, the summary tells the
    // first and this list repeats all three.
    if (missing->size() > 1) {
      detail += "\nAll names missing:";
      for (const MissingReference& m : *missing)
        detail += "\n- " + MissingReferenceText(m, "create");
    }
    // front() relies on the check for an empty list above.
    return common::Error(MissingReferenceText(missing->front(), "create"), detail);
  };
}

}  // namespace korvia2
