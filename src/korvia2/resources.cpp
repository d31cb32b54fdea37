#include "korvia2/resources.h"

namespace korvia2 {

std::map<std::string, tfplugin::Resource> ResourceRegistry() {
  return {
      {"korvia2_host", resourceKorvia2Host()},
      {"korvia2_hostgroup", resourceKorvia2Hostgroup()},
      {"korvia2_service", resourceKorvia2Service()},
      {"korvia2_checkcommand", resourceKorvia2Checkcommand()},
      {"korvia2_notification", resourceKorvia2Notification()},
      {"korvia2_user", resourceKorvia2User()},
  };
}

}  // namespace korvia2
