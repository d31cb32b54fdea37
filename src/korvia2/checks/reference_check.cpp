/*
 * Looks up on the server the names that an object's attributes refer to, and reports those it does
 * not find. FindMissingReferences does the work for both the plan and the apply: it collects names
 * along the links of a kind, groups them into look-ups and matches the answers back to the
 * attributes. At plan time a missing name or a failed look-up only adds warnings, while
 * CheckedCreate returns an error and sends no create. Both act only when CheckReferences says so.
 */
#include "korvia2/checks/reference_check.h"

#include <algorithm>
#include <set>

#include "apiclient/listings.h"
#include "korvia2/checks/relations.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/resource_common.h"

namespace korvia2 {

namespace {

using tfplugin::Value;

// The known, non-empty names an attribute holds.
std::vector<std::string> NamesIn(const Value& v) {
  // A value of another kind, such as null or unknown, gives an empty vector, and an unknown
  // element is left out of its list, so names that are settled only at apply are not reported as
  // missing.
  std::vector<std::string> out;
  if (v.kind() == Value::Kind::String) {
    if (!v.str().empty()) out.push_back(v.str());
  } else if (v.kind() == Value::Kind::List || v.kind() == Value::Kind::Set) {
    for (const Value& e : v.elements()) {
      if (e.kind() == Value::Kind::String && !e.str().empty()) out.push_back(e.str());
    }
  }
  return out;
}

// Names per listing: the filter travels in the URL.
constexpr size_t kNamesPerListing = 100;

// The names of `wanted` that objects of `kind` have, listed with filters
// `<kind>.__name in [...]`.
common::Result<std::set<std::string>> ExistingObjects(apiclient::Server& server, const Kind& kind,
                                                      const std::vector<std::string>& wanted) {
  std::string variable = FilterVariable(kind);
  std::set<std::string> found;
  // With 250 names the batches start at 0, 100 and 200, and the last holds 50. An empty `wanted`
  // sends no request.
  for (size_t start = 0; start < wanted.size(); start += kNamesPerListing) {
    std::string filter = variable + ".__name in [";
    for (size_t i = start; i < wanted.size() && i < start + kNamesPerListing; ++i) {
      // Compared with the start of the batch, not with 0, so that no batch begins with a comma.
      if (i > start) filter += ",";
      filter += apiclient::FilterString(wanted[i]);
    }
    filter += "]";
    auto names = server.ListObjectNames(kind.collection, filter);
    // One failed batch gives up the whole result: with a partial set, names that exist would be
    // reported as missing.
    if (!names) return names.error();
    found.insert(names->begin(), names->end());
  }
  return found;
}

// Asks for each template by itself, one request per name; an answer without entries means that the
// template does not exist.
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

// Runs in two passes: the first collects the names and groups them by look-up, the second asks the
// server and picks out the names not found. A type without a kind has no links, so its result is
// empty and no request is sent.
common::Result<std::vector<MissingReference>> FindMissingReferences(apiclient::Server& server,
                                                                    std::string_view type,
                                                                    const Value& object,
                                                                    const Value& prior) {
  const Kind* kind = KindOfType(type);
  std::vector<Link> links = kind != nullptr ? LinksFrom(*kind) : std::vector<Link>{};
  // The names each look-up is asked for, in the order first met.
  struct LookUp {
    // Kind and templates together are the key of a look-up, as an object and a template of the
    // same kind are asked for in different ways.
    const Kind* kind;
    bool templates;
    std::vector<std::string> names;
  };
  std::vector<LookUp> lookUps;
  struct Named {
    // Points into `links`, which must therefore stay unchanged while `named` is in use.
    const Link* link;
    std::string full;   // the name on the server
    std::string shown;  // as the attribute holds it
  };
  std::vector<Named> named;
  for (const Link& link : links) {
    const std::string& attribute = link.field->attr;
    const Value& value = object.attr(attribute);
    // An attribute equal to its prior value is skipped, so an update is checked only for what it
    // changes. The comparison is of the whole attribute: adding "b" to a list that holds "a" looks
    // up both.
    if (!prior.isNull() && prior.attr(attribute) == value) continue;
    const Value* host = link.host != nullptr ? &object.attr(link.host->attr) : nullptr;
    // Without a known host the full name cannot be formed, so these names are left out rather than
    // looked up wrongly.
    if (host != nullptr && host->kind() != Value::Kind::String) continue;
    for (const std::string& name : NamesIn(value)) {
      // With the host "db1" and the name "ping", the server is asked for "db1!ping", while a
      // message still shows "ping".
      std::string full = host != nullptr ? host->str() + "!" + name : name;
      named.push_back({&link, full, name});
      auto it = std::find_if(lookUps.begin(), lookUps.end(), [&](const LookUp& l) {
        return l.kind == link.to && l.templates == link.templates();
      });
      if (it == lookUps.end()) it = lookUps.insert(lookUps.end(), {link.to, link.templates(), {}});
      // A name used by two attributes is asked for once, but it stays in `named` twice, so each
      // attribute gets its own report.
      if (std::find(it->names.begin(), it->names.end(), full) == it->names.end()) {
        it->names.push_back(full);
      }
    }
  }
  std::vector<MissingReference> missing;
  for (const LookUp& l : lookUps) {
    auto found = l.templates ? ExistingTemplates(server, l.kind->collection, l.names)
                             : ExistingObjects(server, *l.kind, l.names);
    if (!found) return found.error();
    for (const Named& n : named) {
      // Names of other look-ups are passed over, since `found` says nothing about them and they
      // would all seem missing.
      if (n.link->to != l.kind || n.link->templates() != l.templates) continue;
      if (found->count(n.full) != 0) continue;
      std::string word = n.link->templates() ? l.kind->word + " template" : l.kind->word;
      missing.push_back({n.link->field->attr, word, n.shown});
    }
  }
  return missing;
}

std::string MissingReferenceText(const MissingReference& missing, std::string_view change) {
  return missing.attribute + " names no " + missing.word + " " + apiclient::Quote(missing.value) +
         " on the server; the " + std::string(change) +
         " will be refused unless this run creates it first";
}

void WarnMissingReferences(tfplugin::ResourceData& d, const tfplugin::Meta& meta,
                           std::string_view type, std::string_view change) {
  if (!CheckReferences(meta)) return;
  auto server = ServerOf(meta);
  if (!server) return;
  // Only an update compares with the prior state. A create, also one that is half of a
  // replacement, sends all its names, so a null prior has every attribute checked.
  Value prior = change == "update" ? d.Prior() : Value::Null();
  auto missing = FindMissingReferences(**server, type, d.value(), prior);
  // The plan goes on after a failed look-up, with one warning in place of the single reports.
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
  // The type is copied into a string, because the function outlives this call and the text behind
  // the view may not.
  return [type = std::string(type)](tfplugin::ResourceData& d, const tfplugin::PlannedChange&,
                                    const tfplugin::Meta& meta) {
    WarnMissingReferences(d, meta, type, "update");
  };
}

tfplugin::ResourceFunc CheckedCreate(std::string_view type, tfplugin::ResourceFunc create) {
  return [type = std::string(type), create](tfplugin::ResourceData& d,
                                            const tfplugin::Meta& meta) -> common::MaybeError {
    if (!CheckReferences(meta)) return create(d, meta);
    auto server = ServerOf(meta);
    // Here a missing server is an error, whereas the plan's check just returns: an apply could not
    // go on without it.
    if (!server) return server.error();
    // The names are looked up anew at apply, because objects that the plan found missing may have
    // been created earlier in the same run.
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
    // A single missing name is already in the error's summary; with two or more, the detail lists
    // them all, the first included.
    if (missing->size() > 1) {
      detail += "\nAll names missing:";
      for (const MissingReference& m : *missing)
        detail += "\n- " + MissingReferenceText(m, "create");
    }
    return common::Error(MissingReferenceText(missing->front(), "create"), detail);
  };
}

}  // namespace korvia2
