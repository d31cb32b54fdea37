#include "korvia2/resources.h"

namespace korvia2 {

std::map<std::string, tfplugin::Resource> ResourceRegistry() { return {}; }

}  // namespace korvia2
