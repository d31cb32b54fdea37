// The declared kinds. Each lives in its own kind_*.cpp.
#pragma once

#include <vector>

#include "korvia2/kind.h"

namespace korvia2 {

const Kind& HostKind();
const Kind& HostgroupKind();
const Kind& UserKind();
const Kind& CheckcommandKind();
const Kind& ServiceKind();
const Kind& NotificationKind();
const Kind& ApiUserKind();
const Kind& ServicegroupKind();
const Kind& UsergroupKind();
const Kind& TimeperiodKind();
const Kind& NotificationcommandKind();
const Kind& EventcommandKind();
const Kind& ZoneKind();

// Every declared kind, in registry order.
std::vector<const Kind*> DeclaredKinds();

// The declarations as JSON, for tools and tests: per kind its type, the
// server's collection and type name, and per attribute its server key, value
// kind, role and rules.
apiclient::json::Value DescribeKinds();

}  // namespace korvia2
