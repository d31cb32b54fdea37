// Provider functions for the IDs of objects named by several parts: they
// compose an ID from its parts, and split one into the parts again.
#pragma once

#include <map>
#include <string>

#include "tfplugin/schema.h"

namespace korvia2 {

// service_id, notification_id, dependency_id and parse_id, by name.
std::map<std::string, tfplugin::Function> FunctionRegistry();

}  // namespace korvia2
