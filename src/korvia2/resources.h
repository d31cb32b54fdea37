// The resource types this provider registers, and their builders.
#pragma once

#include <map>
#include <string>

#include "tfplugin/schema.h"

namespace korvia2 {

// The registry: each resource type under its name.
std::map<std::string, tfplugin::Resource> ResourceRegistry();

}  // namespace korvia2
