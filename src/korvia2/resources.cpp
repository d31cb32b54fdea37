#include "korvia2/resources.h"

#include "korvia2/full_read.h"
#include "korvia2/generic_resource.h"
#include "korvia2/gone_objects.h"
#include "korvia2/kinds.h"
#include "korvia2/lost_reply.h"
#include "korvia2/plan_check.h"
#include "korvia2/resource_common.h"

namespace korvia2 {

namespace {

// The resource type, importable by its ID through `import`.
tfplugin::Resource Importable(tfplugin::Resource r, ServerCallback import) {
  r.Import = WithServer(import);
  return r;
}

}  // namespace

std::vector<const Kind*> DeclaredKinds() {
  return {&HostKind(), &HostgroupKind(), &UserKind(), &CheckcommandKind(), &ServiceKind(),
          &NotificationKind(),
          // Kinds with one-part names.
          &ServicegroupKind(), &UsergroupKind(), &TimeperiodKind(), &NotificationcommandKind(),
          &EventcommandKind(), &ZoneKind(), &ApiUserKind(),
          // Kinds named after their host or service.
          &DependencyKind(), &ScheduledDowntimeKind()};
}

std::vector<const Kind*> ReadOnlyKinds() { return {&EndpointKind()}; }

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
