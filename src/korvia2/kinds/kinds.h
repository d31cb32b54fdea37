// The declared kinds. Each lives in its own kind_*.cpp.
#pragma once

#include <string_view>
#include <vector>

#include "korvia2/kinds/kind.h"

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
// The runtime downtime's names and references: its resource and data
// source are written by hand (resource/downtime_resource.cpp).
const Kind& DowntimeKind();

// Every declared kind, in registry order.
std::vector<const Kind*> DeclaredKinds();

// The declared kinds that the API cannot create: data sources only.
std::vector<const Kind*> ReadOnlyKinds();

// Every kind: the declared ones, the read-only ones and the downtime. What
// refers to an object is looked up in this order.
std::vector<const Kind*> AllKinds();

// The kind of a resource type or of a collection; null for none.
const Kind* KindOfType(std::string_view type);
const Kind* KindOfCollection(std::string_view collection);

// The declarations as JSON, for tools and tests: per kind its type, the
// server's collection and type name, whether it is read only, and per attribute its server key,
// value kind, role and rules.
apiclient::json::Value DescribeKinds();

}  // namespace korvia2
