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
const Kind& DependencyKind();
const Kind& ScheduledDowntimeKind();
const Kind& EndpointKind();

// Every declared kind, in registry order.
std::vector<const Kind*> DeclaredKinds();

// The declared kinds that the API cannot create: data sources only.
std::vector<const Kind*> ReadOnlyKinds();

// The declarations as JSON, for tools and tests: per kind its type, the
// server's collection and type name, whether it is read only, and per attribute its server key,
// value kind, role and rules.
apiclient::json::Value DescribeKinds();

}  // namespace korvia2
