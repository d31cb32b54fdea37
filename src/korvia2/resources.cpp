#include "korvia2/resources.h"

#include "korvia2/full_read.h"
#include "korvia2/resource_common.h"

namespace korvia2 {

namespace {

// The resource type, importable by its ID through `import`.
tfplugin::Resource Importable(tfplugin::Resource r, ServerCallback import) {
  r.Import = WithServer(import);
  return r;
}

}  // namespace

std::map<std::string, tfplugin::Resource> ResourceRegistry() {
  return {
      {"korvia2_host", Importable(resourceKorvia2Host(), resourceKorvia2HostImport)},
      {"korvia2_hostgroup", Importable(resourceKorvia2Hostgroup(), resourceKorvia2HostgroupImport)},
      {"korvia2_service", Importable(resourceKorvia2Service(), resourceKorvia2ServiceImport)},
      {"korvia2_checkcommand",
       Importable(resourceKorvia2Checkcommand(), resourceKorvia2CheckcommandImport)},
      {"korvia2_notification",
       Importable(resourceKorvia2Notification(), resourceKorvia2NotificationImport)},
      {"korvia2_user", Importable(resourceKorvia2User(), resourceKorvia2UserImport)},
      {"korvia2_downtime", Importable(resourceKorvia2Downtime(), resourceKorvia2DowntimeImport)},
  };
}

}  // namespace korvia2
