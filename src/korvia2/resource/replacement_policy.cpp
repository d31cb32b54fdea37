#include "korvia2/resource/replacement_policy.h"

#include <algorithm>

#include "korvia2/resource/resource_common.h"

namespace korvia2 {

namespace {

// The function of ReplacedUnlessUpdatedInPlace, a type of its own so that
// FollowsUpdateInPlace can tell it.
struct UnlessUpdatedInPlace {
  common::Result<bool> operator()(const tfplugin::ReplaceRequest& request) const {
    const tfplugin::ProviderState& provider = request.provider;
    if (provider.meta != nullptr) return !UpdateInPlace(*provider.meta);
    if (provider.config != nullptr) {
      common::Result<bool> inPlace = UpdateInPlaceSetting(*provider.config);
      if (!inPlace) return inPlace.error();
      return !*inPlace;
    }
    // Not configured: nothing updates in place.
    return true;
  }
};

}  // namespace

common::Result<bool> UpdateInPlaceSetting(const tfplugin::ResourceData& block) {
  if (block.value().attr("update_in_place").isUnknown()) {
    return common::Error(
        "The provider setting update_in_place is not known yet",
        "The provider block sets it from a value that is known only after apply. Write "
        "`update_in_place = true` or `false` in the provider block (or leave it out and set "
        "KORVIA2_UPDATE_IN_PLACE), or apply what it depends on first, for example with -target.");
  }
  return block.GetBool("update_in_place");
}

tfplugin::PlanModifier ReplacedUnlessUpdatedInPlace() {
  return tfplugin::RequiresReplaceIf(
      UnlessUpdatedInPlace{},
      "A change replaces the object, or updates it in place when update_in_place is on.");
}

bool FollowsUpdateInPlace(const tfplugin::Attribute& a) {
  return std::any_of(a.planModifiers.begin(), a.planModifiers.end(),
                     [](const tfplugin::PlanModifier& m) {
                       return m.requiresReplace.target<UnlessUpdatedInPlace>() != nullptr;
                     });
}

tfplugin::Attribute NeverReplaced(tfplugin::Attribute a) {
  std::erase_if(a.planModifiers,
                [](const tfplugin::PlanModifier& m) { return m.requiresReplace != nullptr; });
  return a;
}

}  // namespace korvia2
