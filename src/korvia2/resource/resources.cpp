#include "korvia2/resource/resources.h"

#include "korvia2/checks/plan_check.h"
#include "korvia2/kinds/kinds.h"
#include "korvia2/resource/downtime_reader.h"
#include "korvia2/resource/generic_resource.h"
#include "korvia2/resource/gone_objects.h"
#include "korvia2/resource/lost_reply.h"
#include "korvia2/resource/resource_common.h"

namespace korvia2 {

namespace {

// The resource type, importable by its ID through `import`.
tfplugin::Resource Importable(tfplugin::Resource r, ServerCallback import) {
  r.Import = WithServer(import);
  return r;
}

}  // namespace

// In the order in which what refers to an object is looked up and listed:
// a zone's own zones first, a host's services before its notifications,
// dependencies and scheduled downtimes, users before user groups.
std::vector<const Kind*> DeclaredKinds() {
  return {&ZoneKind(),
          &HostKind(),
          &ServiceKind(),
          &HostgroupKind(),
          &ServicegroupKind(),
          &UserKind(),
          &UsergroupKind(),
          &NotificationKind(),
          &DependencyKind(),
          &ScheduledDowntimeKind(),
          &TimeperiodKind(),
          &CheckcommandKind(),
          &NotificationcommandKind(),
          &EventcommandKind(),
          &ApiUserKind()};
}

std::vector<const Kind*> ReadOnlyKinds() { return {&EndpointKind()}; }

std::vector<const Kind*> AllKinds() {
  std::vector<const Kind*> all = DeclaredKinds();
  for (const Kind* kind : ReadOnlyKinds()) all.push_back(kind);
  all.push_back(&DowntimeKind());
  return all;
}

const Kind* KindOfType(std::string_view type) {
  for (const Kind* kind : AllKinds()) {
    if (kind->type == type) return kind;
  }
  return nullptr;
}

const Kind* KindOfCollection(std::string_view collection) {
  for (const Kind* kind : AllKinds()) {
    if (kind->collection == collection) return kind;
  }
  return nullptr;
}

std::map<std::string, tfplugin::Resource> ResourceRegistry() {
  std::map<std::string, tfplugin::Resource> registry = {
      // Hand-written: a downtime is a runtime object that an action makes,
      // not a configuration object of a declared kind.
      {"korvia2_downtime", Importable(resourceKorvia2Downtime(), resourceKorvia2DowntimeImport)},
      // Hand-written: a package is no object of the objects API, but files
      // of the server's configuration.
      {"korvia2_config_package", resourceKorvia2ConfigPackage()},
  };
  for (const Kind* kind : DeclaredKinds()) {
    tfplugin::Resource r = WithGoneObjects(WithLostReplies(KindResource(*kind), kind->word), *kind);
    r.PlanCheck = RememberingDeletes(*kind, r.PlanCheck);
    r.Import = KindImport(*kind);
    registry.emplace(kind->type, std::move(r));
  }
  return registry;
}

}  // namespace korvia2
