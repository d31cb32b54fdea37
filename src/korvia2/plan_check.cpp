// The plan checks of the declared kinds: which object a planned change concerns,
// whether a create's name exists on the server already, and which warnings
// about its delete apply.
#include "korvia2/plan_check.h"

#include <functional>
#include <optional>
#include <string>

#include "korvia2/owned_name.h"
#include "korvia2/reader.h"
#include "korvia2/reference_check.h"
#include "korvia2/resource_common.h"
#include "korvia2/resources.h"
#include "korvia2/run_memory.h"

namespace korvia2 {

namespace {

using Action = tfplugin::PlannedChange::Action;
using tfplugin::Value;

// A name attribute's text; none while it is not known (before apply).
std::optional<std::string> Known(const Value& object, const char* key) {
  const Value& v = object.attr(key);
  // A null attribute is known to be absent, so it reads as empty text and the name can still be
  // composed, as for a notification without a service. Only a value that is not text at all gives
  // nullopt, which makes Check stop.
  if (v.isNull()) return std::string();
  if (v.kind() != Value::Kind::String) return std::nullopt;
  return v.str();
}

// What Check needs to know about one kind. The texts are plain pointers and are not owned: they
// must stay valid while Check runs, as the literals below do and as the strings held by
// UsedKindPlanCheck's closure do.
struct CheckedKind {
  const char* type;        // "korvia2_host"
  const char* collection;  // "hosts"
  const char* title;       // "Host"
  // The object's name on the server, from its attributes.
  std::optional<std::string> (*name)(const Value& object);
  // What a delete of it does; none for a kind that nothing refers to.
  std::function<void(const PlanSubject& s)> warnDeletes;
};

std::optional<std::string> NameAttribute(const Value& object) { return Known(object, "name"); }

std::optional<std::string> HostName(const Value& object) { return Known(object, "hostname"); }

// Gives "web01!http" for host "web01" and service "http". If either part is still unknown there is
// no name, since half a name would look up the wrong object.
std::optional<std::string> ServiceName(const Value& object) {
  auto host = Known(object, "hostname");
  auto service = Known(object, "name");
  if (!host || !service) return std::nullopt;
  return *host + "!" + *service;
}

// An empty service or an empty own name is passed on, not refused: NotificationName decides which
// form the name takes, the same function that notification_id uses.
std::optional<std::string> NotificationObjectName(const Value& object) {
  auto host = Known(object, "hostname");
  auto service = Known(object, "servicename");
  auto own = Known(object, "name");
  if (!host || !service || !own) return std::nullopt;
  return NotificationName(*host, *service, *own);
}

// host!name or host!service!name, from the host's and the service's attributes.
std::optional<std::string> OwnedObjectName(const Value& object, const char* host,
                                           const char* service) {
  auto h = Known(object, host);
  auto s = Known(object, service);
  auto n = Known(object, "name");
  if (!h || !s || !n) return std::nullopt;
  return OwnedName(*h, *s, *n);
}

// The child's attributes own the name here. Apart from the attribute keys, this and
// ScheduledDowntimeObjectName work alike.
std::optional<std::string> DependencyObjectName(const Value& object) {
  return OwnedObjectName(object, "child_host_name", "child_service_name");
}

std::optional<std::string> ScheduledDowntimeObjectName(const Value& object) {
  return OwnedObjectName(object, "host_name", "service_name");
}

// Whether the object that a create names exists on the server; warns when
// it does, or when that could not be told.
bool ExistsAlready(const PlanSubject& s, const char* type) {
  // Whether it exists is all that is asked: its name is enough.
  auto entries = s.server.ReadObjectEntries(s.collection, s.name, {"__name"});
  // A failed look-up becomes a warning, so it does not stop the plan. It returns false like a
  // missing object, so Check then skips the delete warnings, which would rest on an object nobody
  // has seen.
  if (!entries) {
    s.d.AddWarning(common::Error(
        "Could not check whether " + s.title + " exists on the server",
        "The look-up failed: " + entries.error().message() +
            ". If it exists, the server refuses the create, unless Terraform replaces it (as it "
            "replaces a tainted object), which deletes it first."));
    return false;
  }
  // The ordinary create: nothing has this name yet, and no warning is due.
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

// The shared path of the plan checks: find the server, work out the object's name, warn about
// missing references, then about what a delete takes with it. It ends quietly as soon as a step
// lacks what it needs.
void Check(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
           const tfplugin::Meta& meta, const CheckedKind& kind) {
  auto server = ServerOf(meta);
  if (!server) return;
  bool create = change.action == Action::Create;
  // A create has no prior state, so the planned values name the object. Other actions concern the
  // object that exists now: when a replace renames host "web01" to "web02", it is "web01" that
  // gets deleted, and only the prior values still name it.
  std::optional<std::string> name = kind.name(create ? d.value() : d.Prior());
  if (!name) return;
  PlanSubject s{
      d, change, meta, **server, kind.collection, *name, std::string(kind.title) + " " + *name};
  // A destroyed object no longer needs what it refers to, so its references are not checked. This
  // comes before the existence check because a create of a new object returns there.
  if (change.action != Action::Destroy) WarnMissingReferences(d, meta, kind.type, "create");
  // A create whose name is taken goes on to the delete warnings, because it may be the second half
  // of replacing a tainted object, which deletes the existing one.
  if (create && !ExistsAlready(s, kind.type)) return;
  // Kinds that pass nullptr skip this. Other actions than create arrive here unfiltered; the
  // change itself is in the PlanSubject for the callee to judge by.
  if (kind.warnDeletes) kind.warnDeletes(s);
}

}  // namespace

void HostPlanCheck(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                   const tfplugin::Meta& meta) {
  // A host is named by its "hostname" attribute, hence HostName and not NameAttribute as for the
  // kinds with a plain "name".
  Check(d, change, meta, {"korvia2_host", "hosts", "Host", HostName, WarnHostDeletes});
}

void ServicePlanCheck(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                      const tfplugin::Meta& meta) {
  Check(d, change, meta,
        {"korvia2_service", "services", "Service", ServiceName, WarnServiceDeletes});
}

void HostgroupPlanCheck(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                        const tfplugin::Meta& meta) {
  Check(d, change, meta,
        {"korvia2_hostgroup", "hostgroups", "Hostgroup", NameAttribute, WarnHostgroupUsers});
}

void CheckcommandPlanCheck(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                           const tfplugin::Meta& meta) {
  Check(d, change, meta,
        {"korvia2_checkcommand", "checkcommands", "Checkcommand", NameAttribute,
         WarnCheckcommandUsers});
}

void NotificationPlanCheck(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                           const tfplugin::Meta& meta) {
  // With nullptr for the delete warnings, this kind still gets the checks for missing references
  // and for a name that already exists.
  Check(d, change, meta,
        {"korvia2_notification", "notifications", "Notification", NotificationObjectName, nullptr});
}

void UserPlanCheck(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                   const tfplugin::Meta& meta) {
  Check(d, change, meta, {"korvia2_user", "users", "User", NameAttribute, WarnUserUsers});
}

// Makes a check for a kind that has no function of its own here and whose name is its "name"
// attribute; `usage` tells WarnUsers what may refer to it.
tfplugin::PlanCheckFunc UsedKindPlanCheck(std::string type, std::string collection,
                                          std::string title, Usage usage) {
  // The strings move into the closure because Check gets only c_str() pointers to them. The inner
  // lambda may take `usage` by reference, as it lives no longer than the one call of Check.
  return
      [type = std::move(type), collection = std::move(collection), title = std::move(title),
       usage = std::move(usage)](tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                                 const tfplugin::Meta& meta) {
        Check(d, change, meta,
              {type.c_str(), collection.c_str(), title.c_str(), NameAttribute,
               [&usage](const PlanSubject& s) { WarnUsers(s, usage); }});
      };
}

// Wraps `check` so that planned deletes are noted in the run's memory. `kind` is captured by
// reference and must therefore outlive the returned function.
tfplugin::PlanCheckFunc RememberingDeletes(const Kind& kind, tfplugin::PlanCheckFunc check) {
  return [&kind, check = std::move(check)](tfplugin::ResourceData& d,
                                           const tfplugin::PlannedChange& change,
                                           const tfplugin::Meta& meta) {
    RunMemory* memory = MemoryOf(meta);
    bool deletes = change.action == Action::Destroy || change.action == Action::Replace;
    // Noted before the wrapped check runs, so a delete is remembered even when that check ends
    // early for want of a server or a name. Without a memory, only the check runs.
    if (memory != nullptr && deletes) {
      // The ID is taken from the prior values, since a replace may plan a different one and the
      // object that goes away has the old.
      tfplugin::ResourceData prior(d.schema(), d.Prior());
      memory->PlanDeletes({kind.collection, KindId(kind, prior)});
    }
    // The wrapped check may be empty; calling an empty std::function would throw.
    if (check) check(d, change, meta);
  };
}

void DependencyPlanCheck(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                         const tfplugin::Meta& meta) {
  Check(d, change, meta,
        {"korvia2_dependency", "dependencies", "Dependency", DependencyObjectName, nullptr});
}

void ScheduledDowntimePlanCheck(tfplugin::ResourceData& d, const tfplugin::PlannedChange& change,
                                const tfplugin::Meta& meta) {
  Check(d, change, meta,
        {"korvia2_scheduleddowntime", "scheduleddowntimes", "Scheduleddowntime",
         ScheduledDowntimeObjectName, nullptr});
}

}  // namespace korvia2
