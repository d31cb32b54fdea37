// Planning a change of this provider's resources as the framework does once
// the provider is configured, with update_in_place off or on.
#pragma once

#include <gtest/gtest.h>

#include "korvia2/resource/resource_common.h"
#include "tfplugin/plan.h"
#include "tfplugin/schema.h"

namespace plantest {

// The plan, failing the test when there is none.
inline tfplugin::Plan PlanWith(bool updateInPlace, const tfplugin::Schema& schema,
                               const tfplugin::Value& prior, const tfplugin::Value& proposed,
                               const tfplugin::Value& config) {
  tfplugin::Meta meta = korvia2::Connection{nullptr, updateInPlace};
  tfplugin::ProviderState provider{&meta, nullptr};
  common::Result<tfplugin::Plan> plan =
      tfplugin::PlanChange(schema, prior, proposed, config, provider);
  EXPECT_TRUE(plan.ok()) << plan.error().message();
  return plan.ok() ? *plan : tfplugin::Plan{};
}

// Whether a change of `a` replaces the object with update_in_place as given.
inline bool ChangeReplaces(const tfplugin::Attribute& a, bool updateInPlace) {
  tfplugin::Meta meta = korvia2::Connection{nullptr, updateInPlace};
  tfplugin::ProviderState provider{&meta, nullptr};
  tfplugin::Value none;
  tfplugin::ReplaceRequest request{none, none, none, provider};
  for (const tfplugin::PlanModifier& m : a.planModifiers) {
    if (!m.requiresReplace) continue;
    common::Result<bool> replaces = m.requiresReplace(request);
    if (replaces && *replaces) return true;
  }
  return false;
}

}  // namespace plantest
