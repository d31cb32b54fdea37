// The one writer of a declared kind: the attributes that a create or an
// update sends, as the server takes them, and the create's whole body.
#pragma once

#include <functional>
#include <string>

#include "apiclient/json.h"
#include "common/result.h"
#include "korvia2/kinds/kind.h"
#include "tfplugin/resource_data.h"

namespace korvia2 {

// The attribute's value as the server takes it: an unset string, list or
// map as an empty one; a write-only one as the configuration holds it.
apiclient::json::Value ToServer(const tfplugin::ResourceData& d, const Field& f);

// Whether a create sends the field: it or an attribute it writes too holds a value.
bool Given(const tfplugin::ResourceData& d, const Field& f);

// The sent attributes of the kind for which `pick` holds, as the server takes them.
common::Result<apiclient::json::Value::Object> ServerAttrs(
    const Kind& kind, const tfplugin::ResourceData& d,
    const std::function<bool(const Field&)>& pick);

// The body of the create: {"attrs": {...}} with the attributes that hold a
// value, or the kind's record (see Kind::record); led by the lists of the
// fields sent at the top level too, where they are not empty.
common::Result<std::string> CreateBody(const Kind& kind, const tfplugin::ResourceData& d);

}  // namespace korvia2
