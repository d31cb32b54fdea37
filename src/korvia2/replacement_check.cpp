// Warnings at plan time about what a replacement takes with it on the server.
#include <string>
#include <vector>

#include "apiclient/listings.h"
#include "korvia2/resource_common.h"
#include "korvia2/resources.h"

namespace korvia2 {

namespace {

// Keeps a warning short however many objects the server lists. The full number still shows in the
// warning's title and in the tail NameList adds.
constexpr size_t kNamesShown = 10;

// "a, b, c" for up to ten names, then how many more.
std::string NameList(const std::vector<std::string>& names) {
  // With 12 names the loop writes the first ten and the tail reads " and 2 more". Exactly ten
  // names get no tail, and an empty list gives an empty string.
  std::string out;
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  if (names.size() > kNamesShown) {
    out += " and " + std::to_string(names.size() - kNamesShown) + " more";
  }
  return out;
}

// The caller gives both forms, so they can carry a verb: HostgroupPlanCheck gets "1 host lists" or
// "3 hosts list". Zero takes the plural, as in "0 services".
std::string Counted(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Whether the setting update_in_place would make every forcing change in place.
bool SettingWouldAvoid(const tfplugin::ResourceData& d, const std::vector<std::string>& replacing,
                       const tfplugin::Meta& meta) {
  // A setting that is already on cannot be the remedy. Otherwise one attribute that the schema
  // lacks or does not mark updatable is enough for a no, since it would still force the
  // replacement.
  if (UpdateInPlace(meta)) return false;
  for (const std::string& name : replacing) {
    const tfplugin::Attribute* a = d.schema().Find(name);
    if (a == nullptr || !a->updatable) return false;
  }
  return true;
}

std::string Remedy(const tfplugin::ResourceData& d, const std::vector<std::string>& replacing,
                   const tfplugin::Meta& meta, const std::string& what) {
  std::string out =
      "Terraform does not create them again by itself. To have it re-create the ones it manages, "
      "add `lifecycle { replace_triggered_by = [<address of the " +
      what + ">] }` to their resources.";
  // Offered only when it would stop the whole replacement: advice that covers one of two forcing
  // attributes would still end in a deletion.
  if (SettingWouldAvoid(d, replacing, meta)) {
    out +=
        " Or set `update_in_place = true` in the provider block: this change is then made in "
        "place and nothing is deleted.";
  }
  return out;
}

// Reports a failed look-up as a warning, not an error, and still says what is at stake. The
// callers stop after it, as they have no counts or names to give.
void LookupFailed(tfplugin::ResourceData& d, const std::string& title, const std::string& deletes,
                  const common::Error& err) {
  d.AddWarning(common::Error("Could not check what replacing " + title + " deletes",
                             "The server did not answer the look-up (" + err.message() +
                                 "). Replacing it deletes " + deletes +
                                 " on the server with it; the plan does not show them."));
}

}  // namespace

void HostPlanCheck(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                   const tfplugin::Meta& meta) {
  if (change.action != tfplugin::PlannedChange::Action::Replace) return;
  const std::vector<std::string>& replacing = change.replacing;
  auto server = ServerOf(meta);
  if (!server) return;
  // The prior name is the one the server deletes. When hostname itself changes, the new name would
  // find another host or none.
  std::string hostname = d.GetPriorString("hostname");
  std::string title = "Host " + hostname;
  std::string filter = "host.name==" + apiclient::FilterString(hostname);
  auto services = (*server)->ListObjectNames("services", filter);
  if (!services) return LookupFailed(d, title, "its services and notifications", services.error());
  auto notifications = (*server)->ListObjectNames("notifications", filter);
  if (!notifications) {
    return LookupFailed(d, title, "its services and notifications", notifications.error());
  }
  if (services->empty() && notifications->empty()) return;

  // Services come before notifications in the joined list. With 8 services and 5 notifications,
  // NameList names all the services and two notifications, then adds " and 3 more".
  std::vector<std::string> doomed = *services;
  doomed.insert(doomed.end(), notifications->begin(), notifications->end());
  d.AddWarning(common::Error(
      "Replacing " + title + " deletes " + Counted(services->size(), "service", "services") +
          " and " + Counted(notifications->size(), "notification", "notifications") +
          " on the server",
      "The server deletes a host's services and notifications with it: " + NameList(doomed) + ". " +
          Remedy(d, replacing, meta, "host")));
}

void ServicePlanCheck(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                      const tfplugin::Meta& meta) {
  if (change.action != tfplugin::PlannedChange::Action::Replace) return;
  const std::vector<std::string>& replacing = change.replacing;
  auto server = ServerOf(meta);
  if (!server) return;
  std::string hostname = d.GetPriorString("hostname");
  // The trailing "!" closes the service name, so "web1!http!" matches "web1!http!mail" but not
  // "web1!http2!mail". The title leaves it off again.
  std::string prefix = hostname + "!" + d.GetPriorString("name") + "!";
  std::string title = "Service " + prefix.substr(0, prefix.size() - 1);
  // Filters joined with && are refused by the server: select by name here.
  auto all = (*server)->ListObjectNames("notifications",
                                        "host.name==" + apiclient::FilterString(hostname));
  if (!all) return LookupFailed(d, title, "its notifications", all.error());
  std::vector<std::string> doomed;
  for (const std::string& name : *all) {
    // For a name shorter than the prefix, compare uses what there is and finds it unequal, so a
    // host's own notification such as "web1!mail" is passed over.
    if (name.compare(0, prefix.size(), prefix) == 0) doomed.push_back(name);
  }
  if (doomed.empty()) return;
  d.AddWarning(
      common::Error("Replacing " + title + " deletes " +
                        Counted(doomed.size(), "notification", "notifications") + " on the server",
                    "The server deletes a service's notifications with it: " + NameList(doomed) +
                        ". " + Remedy(d, replacing, meta, "service")));
}

// Unlike the other two checks, this one warns of a deletion the server refuses, not of further
// objects lost with it. So it gives no re-creation advice and words its own look-up failure
// instead of calling LookupFailed.
void HostgroupPlanCheck(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                        const tfplugin::Meta& meta) {
  if (change.action != tfplugin::PlannedChange::Action::Replace) return;
  auto server = ServerOf(meta);
  if (!server) return;
  std::string name = d.GetPriorString("name");
  std::string title = "Hostgroup " + name;
  auto hosts =
      (*server)->ListObjectNames("hosts", apiclient::FilterString(name) + " in host.groups");
  if (!hosts) {
    d.AddWarning(common::Error(
        "Could not check whether hosts list " + title,
        "The server did not answer the look-up (" + hosts.error().message() +
            "). It refuses to delete a host group while hosts list it in their groups."));
    return;
  }
  if (hosts->empty()) return;
  d.AddWarning(common::Error(
      "The server will refuse to delete " + title + " while " +
          Counted(hosts->size(), "host lists", "hosts list") + " it",
      "Replacing the host group deletes it, and the server deletes no host group that hosts "
      "still list in their groups: " +
          NameList(*hosts) +
          ". Take the group out of those hosts' groups first, or keep its name."));
}

}  // namespace korvia2
