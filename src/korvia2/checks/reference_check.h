// The names of other objects that a planned object refers to, looked up
// before its create so that the server never refuses one for a missing name
// (a refused create keeps its name unusable until the server restarts).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apiclient/client.h"
#include "common/result.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"

namespace korvia2 {

// A name that an attribute holds and the server does not know.
struct MissingReference {
  std::string attribute;  // "check_command"
  std::string word;       // "check command"
  std::string value;      // "hostalive2"
};

// Looks up the names that `object` of `type` ("korvia2_host") refers to by
// the references its kind declares, and that are known: with `prior` not
// null, only those of attributes whose value differs from it. Objects are
// looked up with one filtered listing per kind, templates one by one; the
// missing ones come in the order of the attributes. An error when a look-up
// failed.
common::Result<std::vector<MissingReference>> FindMissingReferences(apiclient::Server& server,
                                                                    std::string_view type,
                                                                    const tfplugin::Value& object,
                                                                    const tfplugin::Value& prior);

// `check_command names no check command "x" on the server; the <change>
// will be refused unless this run creates it first`.
std::string MissingReferenceText(const MissingReference& missing, std::string_view change);

// With check_references on: a warning per missing name of the planned object
// (`change` being "create" or "update").
void WarnMissingReferences(tfplugin::ResourceData& d, const tfplugin::Meta& meta,
                           std::string_view type, std::string_view change);

// The check of a planned in-place update of `type`: warnings for the names
// that its changed attributes give and the server does not have.
tfplugin::PlanCheckFunc UpdateReferenceCheck(std::string_view type);

// The create callback `create` of `type`, which with check_references on
// first looks the names up and fails, sending no create, while one is
// missing or the look-up failed.
tfplugin::ResourceFunc CheckedCreate(std::string_view type, tfplugin::ResourceFunc create);

}  // namespace korvia2
