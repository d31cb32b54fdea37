// The plan checks of the declared kinds: which object a planned change concerns,
// whether a create's name exists on the server already, and which warnings
// about its delete apply.
#include "korvia2/checks/plan_check.h"

#include <optional>
#include <string>

#include "korvia2/checks/reference_check.h"
#include "korvia2/checks/relations.h"
#include "korvia2/resource/reader.h"
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/run_memory.h"

namespace korvia2 {

namespace {

using Action = tfplugin::PlannedChange::Action;
using tfplugin::Value;

// The object's name on the server, from its attributes; none while a part
// of it is not known (before apply).
std::optional<std::string> PlannedName(const Kind& kind, const tfplugin::Schema& schema,
                                       const Value& object) {
  // The name is built from both the identity and the naming attributes, so each of them is tested
  // before KindId runs.
  std::vector<std::string> parts = kind.IdentityAttrs();
  for (const std::string& attr : kind.NamingAttrs()) parts.push_back(attr);
  for (const std::string& attr : parts) {
    const Value& v = object.attr(attr);
    // A null attribute passes, as it may simply be unset; a value that is neither null nor a
    // string stops the naming, since a name built from it would be wrong.
    if (!v.isNull() && v.kind() != Value::Kind::String) return std::nullopt;
  }
  return KindId(kind, tfplugin::ResourceData(schema, object));
}

// Whether the object that a create names exists on the server; warns when
// it does, or when that could not be told.
bool ExistsAlready(const PlanSubject& s, const std::string& type) {
  // Whether it exists is all that is asked: its name is enough.
  auto entries = s.server.ReadObjectEntries(s.collection, s.name, {"__name"});
  if (!entries) {
    s.d.AddWarning(common::Error(
        "Could not check whether " + s.title + " exists on the server",
        "The look-up failed: " + entries.error().message() +
            ". If it exists, the server refuses the create, unless Terraform replaces it (as it "
            "replaces a tainted object), which deletes it first."));
    // After a failed look-up the create counts as new, so the caller skips the warnings about
    // parts and users; this warning stands in for them.
    return false;
  }
  if (entries->empty()) return false;
  s.d.AddWarning(common::Error(
      s.title + " already exists on the server",
      "The plan creates it. Terraform replaces a tainted object by a create of the same name: "
      "then the existing object is deleted first, and any warning beside this one says what that "
      "takes with it. Otherwise the server refuses the create because the object already "
      "exists. " +
          ImportAdvice(type, s.name)));
  return true;
}

// Works from the cheapest condition to the look-ups: no server or no known name ends it silently,
// since a plan must go on without them.
void Check(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
           const tfplugin::Meta& meta, const Kind& kind, const std::optional<Usage>& usage,
           bool parts) {
  auto server = ServerOf(meta);
  if (!server) return;
  bool create = change.action == Action::Create;
  // A create is known by its planned values. Otherwise the prior state names the object, because
  // the one to be deleted is the one under the old name.
  std::optional<std::string> name = PlannedName(kind, d.schema(), create ? d.value() : d.Prior());
  if (!name) return;
  PlanSubject s{d, change, meta, **server, kind.collection, *name, kind.title + " " + *name};
  // A replacement also sends a create, so its names are checked and worded as one; a destroy sends
  // none.
  if (change.action != Action::Destroy) WarnMissingReferences(d, meta, kind.type, "create");
  // A create deletes something only when its name is already taken, so the warnings below apply to
  // it only then. For a kind that does not check existence, a create ends here.
  if (create && (!kind.existingChecked || !ExistsAlready(s, kind.type))) return;
  if (parts) WarnParts(s, kind);
  if (usage) WarnUsers(s, *usage);
}

}  // namespace

Usage UsageOf(const Kind& kind) {
  Usage u{UsedKindOf(kind), "uses", "use", "", "", ""};
  std::vector<Link> users = UsersOf(kind);
  if (!users.empty()) {
    const Field& f = *users.front().field;
    bool list =
        f.kind == tfplugin::AttrKind::ListOfString || f.kind == tfplugin::AttrKind::SetOfString;
    // The relation comes before the shape of the attribute: a parent link gives "belongs to" even
    // if the attribute is a list. Of the other relations, a list or set gives "lists" and a single
    // value keeps "uses".
    switch (users.front().reference().relation) {
      case Relation::Parent:
        u.verbOne = "belongs to";
        u.verbMany = "belong to";
        break;
      case Relation::Includes:
        u.verbOne = "includes";
        u.verbMany = "include";
        break;
      default:
        if (list) {
          u.verbOne = "lists";
          u.verbMany = "list";
        }
        break;
    }
  }
  // For a kind without inUse these three texts stay empty.
  if (kind.inUse) {
    u.relation = kind.inUse->relation;
    u.whileUsed = kind.inUse->whileUsed;
    u.firstStep = kind.inUse->firstStep;
  }
  return u;
}

// The links are worked out once, when the check is made, and copied into it. The kind itself is
// held by reference, so it must outlive the returned function.
tfplugin::PlanCheckFunc KindPlanCheck(const Kind& kind) {
  std::optional<Usage> usage;
  if (!UsersOf(kind).empty()) usage = UsageOf(kind);
  bool parts = !PartsOf(kind).empty();
  return [&kind, usage, parts](tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                               const tfplugin::Meta& meta) {
    Check(d, change, meta, kind, usage, parts);
  };
}

tfplugin::PlanCheckFunc RememberingDeletes(const Kind& kind, tfplugin::PlanCheckFunc check) {
  return [&kind, check = std::move(check)](tfplugin::ResourceData& d,
                                           const tfplugin::PlannedChange& change,
                                           const tfplugin::Meta& meta) {
    // Without a memory nothing is remembered, but the kind's own check still runs.
    RunMemory* memory = MemoryOf(meta);
    bool deletes = change.action == Action::Destroy || change.action == Action::Replace;
    if (memory != nullptr && deletes) {
      // The key is taken from the prior state: when a replacement renames "a" to "b", it is "a"
      // that gets deleted.
      tfplugin::ResourceData prior(d.schema(), d.Prior());
      memory->PlanDeletes({kind.collection, KindId(kind, prior)});
    }
    // Runs after the remembering, so the check already finds its own object among the planned
    // deletes. The test is needed because calling an empty std::function throws.
    if (check) check(d, change, meta);
  };
}

}  // namespace korvia2
