// The attributes that hosts and services share: how and when they are
// checked, flapping, notifications, and the links and notes shown with them.
#pragma once

#include <string>
#include <vector>

#include "korvia2/kinds/kind.h"

namespace korvia2 {

// Every field is sent only when set, with the value the
// server fills in when a create leaves it out; all change in place when
// update_in_place is on, but `zone`, which the server lets only a create set.
// Their texts call the object by `noun` ("host").
std::vector<Field> CheckableFields(const std::string& noun);

}  // namespace korvia2
