// What the plan checks share: the object a check looks at, and the warnings
// about what deleting it does on the server.
#pragma once

#include <string>

#include "apiclient/client.h"
#include "korvia2/checks/delete_refusal.h"
#include "korvia2/kinds/kind.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"

namespace korvia2 {

// The object that a planned create, replacement or destroy concerns.
struct PlanSubject {
  tfplugin::ResourceData& d;
  const tfplugin::PlannedChange& change;
  const tfplugin::Meta& meta;
  apiclient::Server& server;
  std::string collection;  // "hosts"
  std::string name;        // as the server knows it: "db1", "db1!ping"
  std::string title;       // "Host db1"
};

// Warnings about what a delete of the subject takes with it: for a
// replacement (or a create of a name that exists, which Terraform makes of a
// tainted object), the parts of the object (a host's services, ...) that the
// cascade deletes. A destroy of them looks nothing up: the user deletes the
// object with what it holds.
void WarnParts(const PlanSubject& s, const Kind& kind);

// How a used kind is used, in words beside its UsedKind.
struct Usage {
  UsedKind used;
  std::string verbOne;    // "lists", as in "1 host lists it"
  std::string verbMany;   // "list"
  std::string relation;   // "hosts still list in their groups"
  std::string whileUsed;  // "hosts list it in their groups"
  std::string firstStep;  // "Take the group out of those hosts' groups first"
};

// The usage of a kind that others use: its verbs those of the first
// reference to it, its other words its own (Kind::inUse).
Usage UsageOf(const Kind& kind);

// Warnings about what keeps the server from deleting a used object (a host
// group, a check command, a user) while others still use it: for a
// replacement under the same name, a destroy, or a create of a name that
// exists; users that the same plan destroys or replaces are left out.
void WarnUsers(const PlanSubject& s, const Usage& u);

// `check` (none: no check of its own) of the declared kind, first
// remembering, for the rest of the plan, the object that a planned destroy
// or replacement deletes. Terraform plans a destroy's dependants before the
// objects they refer to, so a used object's check knows which of its users
// the same plan deletes first.
tfplugin::PlanCheckFunc RememberingDeletes(const Kind& kind, tfplugin::PlanCheckFunc check);

// The plan check of a declared kind: with check_references on, the names
// that a create refers to; for a create, whether its name exists on the
// server already (where the kind checks it); and what a delete of it takes
// along (its parts) or is refused for (its users). It adds warnings only.
tfplugin::PlanCheckFunc KindPlanCheck(const Kind& kind);

}  // namespace korvia2
