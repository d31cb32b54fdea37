// Warnings at plan time about what a delete takes with it on the server, and
// about the objects that keep the server from making it.
#include <algorithm>
#include <string>
#include <vector>

#include "korvia2/checks/delete_refusal.h"
#include "korvia2/checks/plan_check.h"
#include "korvia2/checks/referrers.h"
#include "korvia2/checks/relations.h"
#include "korvia2/resource/replacement_policy.h"
#include "korvia2/resource/resource_common.h"
#include "korvia2/resource/run_memory.h"

namespace korvia2 {

namespace {

using Action = tfplugin::PlannedChange::Action;

std::string Counted(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The referrers counted by collection, "1 service and 2 notifications": the
// collections of `always` even when none are there, then the others found.
std::string CountList(const std::vector<Referrer>& referrers, std::vector<std::string> always) {
  size_t shownAlways = always.size();
  std::vector<std::string>& order = always;
  for (const Referrer& r : referrers) {
    if (std::find(order.begin(), order.end(), r.collection) == order.end()) {
      order.push_back(r.collection);
    }
  }
  std::vector<std::string> items;
  for (size_t i = 0; i < order.size(); ++i) {
    size_t n = std::count_if(referrers.begin(), referrers.end(),
                             [&](const Referrer& r) { return r.collection == order[i]; });
    if (n == 0 && i >= shownAlways) continue;
    auto [one, many] = CollectionWords(order[i]);
    items.push_back(Counted(n, one, many));
  }
  return Joined(items);
}

// Whether the setting update_in_place would make every forcing change in place.
bool SettingWouldAvoid(const PlanSubject& s) {
  const std::vector<std::string>& replacing = s.change.replacing;
  if (replacing.empty() || UpdateInPlace(s.meta)) return false;
  for (const std::string& name : replacing) {
    const tfplugin::Attribute* a = s.d.schema().Find(name);
    if (a == nullptr || !FollowsUpdateInPlace(*a)) return false;
  }
  return true;
}

bool NameChanges(const PlanSubject& s) {
  const std::vector<std::string>& replacing = s.change.replacing;
  return std::find(replacing.begin(), replacing.end(), "name") != replacing.end();
}

const char kInPlace[] =
    "set `update_in_place = true` in the provider block: this change is then made in place and "
    "nothing is deleted.";

std::string Remedy(const PlanSubject& s, const std::string& what) {
  std::string out =
      "Terraform does not create them again by itself. To have it re-create the ones it manages, "
      "add `lifecycle { replace_triggered_by = [<address of the " +
      what + ">.id] }` to their resources (`.id` changes only when the " + what +
      " is replaced, not on every change of it).";
  if (SettingWouldAvoid(s)) out += std::string(" Or ") + kInPlace;
  return out;
}

}  // namespace

// The parts of a host or a service that the server's cascade deletes with it.
void WarnParts(const PlanSubject& s, const Kind& kind) {
  if (s.change.action == Action::Destroy) return;
  const std::string& what = kind.word;
  std::vector<std::string> always, plurals;
  for (const Link& l : PartsOf(kind)) {
    std::string plural = l.from->ReferredAs().second;
    if (std::find(plurals.begin(), plurals.end(), plural) == plurals.end())
      plurals.push_back(plural);
    // The parts of the first six kinds are counted also when there are none.
    if (l.from->record &&
        std::find(always.begin(), always.end(), l.from->collection) == always.end()) {
      always.push_back(l.from->collection);
    }
  }
  const std::string parts = Joined(plurals);
  auto found = FindReferrers(s.server, s.collection, s.name);
  if (!found) {
    s.d.AddWarning(common::Error("Could not check what replacing " + s.title + " deletes",
                                 "The look-up failed: " + found.error().message() +
                                     ". Replacing it deletes its " + parts +
                                     " on the server with it; the plan does not show them."));
    return;
  }
  std::vector<Referrer> lost, generated;
  for (const Referrer& r : found->parts) (r.generated ? generated : lost).push_back(r);
  if (lost.empty() && generated.empty()) return;

  std::string summary = "Replacing " + s.title + " deletes ";
  std::vector<std::string> detail;
  if (!lost.empty()) {
    summary += CountList(lost, always) + " on the server";
    detail.push_back("The server deletes a " + what + "'s " + parts +
                     " with it: " + NameList(lost) + ".");
  } else {
    summary += CountList(generated, {}) + " that the server's own rules create again";
  }
  if (!generated.empty()) {
    detail.push_back("The server's own rules made " + NameList(generated) +
                     ": it creates them again for the new " + what +
                     " when that still matches those rules, so they are not lost.");
  }
  if (!lost.empty()) detail.push_back(Remedy(s, what));
  std::string text;
  for (const std::string& sentence : detail) text += (text.empty() ? "" : " ") + sentence;
  s.d.AddWarning(common::Error(summary, text));
}

void WarnUsers(const PlanSubject& s, const Usage& u) {
  // A replacement under a new name is refused only while users stay with the
  // old name: Terraform moves those that refer to it before the delete when
  // create_before_destroy is set, which the plan does not show. The apply's
  // refusal names the users that stayed.
  if (s.change.action == Action::Replace && NameChanges(s)) return;
  const std::string kind(u.used.what), users(u.used.users);
  auto found = FindReferrers(s.server, s.collection, s.name);
  if (!found) {
    s.d.AddWarning(common::Error(
        "Could not check whether " + users + " " + u.verbMany + " " + s.title,
        "The look-up failed: " + found.error().message() + ". The server refuses to delete a " +
            kind + " while " + u.whileUsed + "."));
    return;
  }
  // Users that the same plan deletes go first: Terraform plans them before.
  std::vector<Referrer> referrers;
  RunMemory* memory = MemoryOf(s.meta);
  for (const Referrer& r : found->users) {
    if (memory == nullptr || !memory->PlannedToDelete({r.collection, r.name})) {
      referrers.push_back(r);
    }
  }
  if (referrers.empty()) return;
  std::string verbing = s.change.action == Action::Destroy ? "Destroying" : "Replacing";
  std::string detail = verbing + " the " + kind + " deletes it, and the server deletes no " + kind +
                       " that " + u.relation + ": " + NameList(referrers) +
                       ". Unless Terraform changes or destroys them first in this apply, as it "
                       "does for resources that refer to this one (`" +
                       std::string(u.used.reference) + "`), the delete is refused and the " + kind +
                       " stays. " + u.firstStep;
  if (SettingWouldAvoid(s)) {
    detail += std::string(", or ") + kInPlace;
  } else {
    detail += ".";
  }
  s.d.AddWarning(common::Error("The server will refuse to delete " + s.title + " while " +
                                   CountList(referrers, {}) + " " +
                                   (referrers.size() == 1 ? u.verbOne : u.verbMany) + " it",
                               detail));
}

}  // namespace korvia2
