#include "korvia2/resources.h"

#include "korvia2/full_read.h"
#include "korvia2/lost_reply.h"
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
      {"korvia2_host",
       Importable(WithLostReplies(resourceKorvia2Host(), "host"), resourceKorvia2HostImport)},
      {"korvia2_hostgroup", Importable(WithLostReplies(resourceKorvia2Hostgroup(), "host group"),
                                       resourceKorvia2HostgroupImport)},
      {"korvia2_service", Importable(WithLostReplies(resourceKorvia2Service(), "service"),
                                     resourceKorvia2ServiceImport)},
      {"korvia2_checkcommand",
       Importable(WithLostReplies(resourceKorvia2Checkcommand(), "check command"),
                  resourceKorvia2CheckcommandImport)},
      {"korvia2_notification",
       Importable(WithLostReplies(resourceKorvia2Notification(), "notification"),
                  resourceKorvia2NotificationImport)},
      {"korvia2_user",
       Importable(WithLostReplies(resourceKorvia2User(), "user"), resourceKorvia2UserImport)},
      {"korvia2_downtime", Importable(resourceKorvia2Downtime(), resourceKorvia2DowntimeImport)},
  };
}

}  // namespace korvia2
