// Which changes replace an object: the plan modifiers this provider gives
// its attributes, with the update_in_place setting.
#pragma once

#include "common/result.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"

namespace korvia2 {

// update_in_place as the provider block gives it, while other settings may
// still be unknown; an error saying what to do while it is unknown itself.
common::Result<bool> UpdateInPlaceSetting(const tfplugin::ResourceData& block);

// A change replaces the object unless update_in_place is on: the rule of an
// attribute that the server lets an update change.
tfplugin::PlanModifier ReplacedUnlessUpdatedInPlace();

// Whether `a` follows that rule.
bool FollowsUpdateInPlace(const tfplugin::Attribute& a);

// `a` without the plan modifiers that ask for a replacement.
tfplugin::Attribute NeverReplaced(tfplugin::Attribute a);

}  // namespace korvia2
