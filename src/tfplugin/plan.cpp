#include "tfplugin/plan.h"

namespace tfplugin {

bool Equivalent(const Value& a, const Value& b) {
  if (a.isUnknown() || b.isUnknown()) return false;
  if (a == b) return true;
  return a.isEmptyLike() && b.isEmptyLike();
}

bool Satisfied(const Attribute& attribute, const Value& wanted, const Value& held) {
  if (!attribute.satisfiedBy || wanted.isNull() || held.isNull()) return false;
  if (!wanted.isWhollyKnown() || !held.isWhollyKnown()) return false;
  return attribute.satisfiedBy(wanted, held);
}

bool ForcesReplacement(const Attribute& attribute, bool updateInPlace) {
  return attribute.forceNew && !(attribute.updatable && updateInPlace);
}

Plan PlanChange(const Schema& schema, const Value& prior, const Value& proposed,
                const Value& config, bool updateInPlace) {
  Plan plan;
  if (proposed.isNull()) return plan;  // destroy

  // What the configuration gives a write-only attribute is never planned.
  plan.planned = WithoutWriteOnly(schema, proposed);
  for (const Attribute& a : schema.attributes) {
    if (!a.defaultValue) continue;
    if (config.attr(a.name).isNull()) plan.planned.setAttr(a.name, *a.defaultValue);
  }

  if (prior.isNull()) {
    plan.planned.setAttr(kIdAttribute, Value::Unknown());
    // What the server alone sets is known after the create.
    for (const Attribute& a : schema.attributes) {
      if (a.computed && !a.optional && config.attr(a.name).isNull()) {
        plan.planned.setAttr(a.name, Value::Unknown());
      }
    }
    return plan;
  }

  // Terraform takes the prior value for a configured one when both are set.
  for (const Attribute& a : schema.attributes) {
    const Value& held = prior.attr(a.name);
    if (plan.planned.attr(a.name) != held && Satisfied(a, config.attr(a.name), held)) {
      plan.planned.setAttr(a.name, held);
    }
  }

  for (const Attribute& a : schema.attributes) {
    if (a.name == kIdAttribute || !ForcesReplacement(a, updateInPlace)) continue;
    if (!Equivalent(prior.attr(a.name), plan.planned.attr(a.name))) {
      plan.requiresReplace.push_back(a.name);
    }
  }
  return plan;
}

common::Result<bool> DecideInPlace(const Schema& schema, const Value& prior, const Value& proposed,
                                   const Value& config, const common::Result<bool>& updateInPlace) {
  if (updateInPlace) return *updateInPlace;
  Plan replacing = PlanChange(schema, prior, proposed, config, false);
  Plan updating = PlanChange(schema, prior, proposed, config, true);
  if (replacing.requiresReplace.empty() == updating.requiresReplace.empty()) return false;
  std::string changed;
  for (const std::string& name : replacing.requiresReplace) {
    changed += (changed.empty() ? "`" : ", `") + name + "`";
  }
  const common::Error& why = updateInPlace.error();
  return common::Error(why.message(), "This change of " + changed +
                                          " is made in place or by a replacement depending on "
                                          "it, so it cannot be planned yet. " +
                                          why.detail());
}

namespace {
constexpr std::string_view kReplacementChecked = "tfplugin:replacement-checked\n";
}  // namespace

std::optional<PlannedChange> ChangeToCheck(const Value& prior, const Plan& plan,
                                           std::string_view priorPrivate) {
  using Action = PlannedChange::Action;
  if (plan.planned.isNull()) {
    if (prior.isNull()) return std::nullopt;
    return PlannedChange{Action::Destroy, {}};
  }
  if (prior.isNull()) {
    if (priorPrivate.starts_with(kReplacementChecked)) return std::nullopt;
    return PlannedChange{Action::Create, {}};
  }
  if (plan.requiresReplace.empty()) return std::nullopt;
  return PlannedChange{Action::Replace, plan.requiresReplace};
}

std::string PlannedPrivate(std::string_view priorPrivate,
                           const std::optional<PlannedChange>& checked) {
  if (priorPrivate.starts_with(kReplacementChecked)) {
    return std::string(priorPrivate.substr(kReplacementChecked.size()));
  }
  if (checked && checked->action == PlannedChange::Action::Replace) {
    return std::string(kReplacementChecked) + std::string(priorPrivate);
  }
  return std::string(priorPrivate);
}

Value NormalizeRefreshed(const Schema& schema, const Value& prior, const Value& refreshed) {
  Value out = WithoutWriteOnly(schema, refreshed);
  for (const Attribute& a : schema.attributes) {
    if (a.writeOnly) continue;
    // Equal values keep the prior's form too: a dynamic value's type.
    const Value& before = prior.attr(a.name);
    const Value& after = refreshed.attr(a.name);
    if (Equivalent(before, after) || Satisfied(a, before, after)) out.setAttr(a.name, before);
  }
  return out;
}

namespace {
// Appended, so that a leading replacement mark stays in front.
constexpr std::string_view kUnconfirmed = "\ntfplugin:unconfirmed\n";
}  // namespace

std::string MarkedUnconfirmed(std::string_view priv) {
  if (IsUnconfirmed(priv)) return std::string(priv);
  return std::string(priv) + std::string(kUnconfirmed);
}

bool IsUnconfirmed(std::string_view priv) { return priv.find(kUnconfirmed) != priv.npos; }

std::string WithoutUnconfirmed(std::string_view priv) {
  std::string out(priv);
  size_t at = out.find(kUnconfirmed);
  if (at != out.npos) out.erase(at, kUnconfirmed.size());
  return out;
}

}  // namespace tfplugin
