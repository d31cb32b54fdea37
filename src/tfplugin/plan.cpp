/*
 * Works out the planned state of a resource change, decides whether it replaces the object, and
 * tidies refreshed state. The functions keep no state of their own: PlanChange makes a plan,
 * ChangeToCheck reduces it to what a plan check needs, and PlannedPrivate records in the private
 * data that a replacement was checked. The next ChangeToCheck reads that mark back, so the private
 * bytes are the only link between the two plans of a replacement. Refreshing uses the same
 * comparisons as planning, so both agree on what counts as a change.
 */
#include "tfplugin/plan.h"

#include <algorithm>

namespace tfplugin {

bool Equivalent(const Value& a, const Value& b) {
  // Unknown is tested before equality, so even two unknown values are not equivalent: an attribute
  // that becomes unknown counts as a change and may force a replacement.
  if (a.isUnknown() || b.isUnknown()) return false;
  if (a == b) return true;
  return a.isEmptyLike() && b.isEmptyLike();
}

bool Satisfied(const Attribute& attribute, const Value& wanted, const Value& held) {
  if (wanted.isNull() || held.isNull()) return false;
  if (!wanted.isWhollyKnown() || !held.isWhollyKnown()) return false;
  // One satisfied modifier is enough; an attribute without modifiers is never satisfied.
  for (const PlanModifier& m : attribute.planModifiers) {
    if (m.satisfiedBy && m.satisfiedBy(wanted, held)) return true;
  }
  return false;
}

namespace {

// Whether the change of `a` from `prior` to `planned` replaces the object:
// true when a modifier asks for it, else the first error of one that
// cannot tell, else false.
common::Result<bool> ChangeReplaces(const Attribute& a, const Value& prior, const Value& planned,
                                    const Value& config, const ProviderState& provider) {
  std::optional<common::Error> undecided;
  ReplaceRequest request{prior, planned, config, provider};
  for (const PlanModifier& m : a.planModifiers) {
    if (!m.requiresReplace) continue;
    common::Result<bool> replaces = m.requiresReplace(request);
    if (!replaces) {
      // The loop goes on after an error, because a later modifier may still answer true, which
      // outranks it.
      if (!undecided) undecided = replaces.error();
      continue;
    }
    if (*replaces) return true;
  }
  if (undecided) return *undecided;
  return false;
}

}  // namespace

common::Result<Plan> PlanChange(const Schema& schema, const Value& prior, const Value& proposed,
                                const Value& config, const ProviderState& provider) {
  Plan plan;
  // ChangeToCheck recognises a destroy by the null planned value.
  if (proposed.isNull()) return plan;  // destroy

  // What the configuration gives a write-only attribute is never planned.
  plan.planned = WithoutWriteOnly(schema, proposed);
  for (const Attribute& a : schema.attributes) {
    if (!a.defaultValue) continue;
    // The configuration is tested, not the proposed value, which may carry the prior one: with
    // prior 5, nothing configured and default 3, the plan holds 3.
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
    // A create leaves requiresReplace empty; there is no object to replace.
    return plan;
  }

  // Terraform takes the prior value for a configured one when both are set.
  for (const Attribute& a : schema.attributes) {
    // Must run before the search for replacements: an attribute put back to its held value is no
    // longer a change. A default is left alone, since Satisfied is false for a null configuration
    // value.
    const Value& held = prior.attr(a.name);
    if (plan.planned.attr(a.name) != held && Satisfied(a, config.attr(a.name), held)) {
      plan.planned.setAttr(a.name, held);
    }
  }

  // The changes a modifier cannot tell about yet, in schema order, with its reason.
  std::vector<std::string> undecided;
  std::optional<common::Error> why;
  for (const Attribute& a : schema.attributes) {
    if (a.name == kIdAttribute || !a.MayRequireReplace()) continue;
    const Value& before = prior.attr(a.name);
    const Value& after = plan.planned.attr(a.name);
    // Going from null to "" is no reason to replace, although the plan keeps the "".
    if (Equivalent(before, after)) continue;
    common::Result<bool> replaces = ChangeReplaces(a, before, after, config.attr(a.name), provider);
    if (!replaces) {
      undecided.push_back(a.name);
      if (!why) why = replaces.error();
    } else if (*replaces) {
      plan.requiresReplace.push_back(a.name);
    }
  }
  if (undecided.empty()) return plan;
  if (plan.requiresReplace.empty()) {
    std::string changed;
    for (const std::string& name : undecided) {
      // Undecided size and zone become "`size`, `zone`".
      changed += (changed.empty() ? "`" : ", `") + name + "`";
    }
    return common::Error(why->message(), "This change of " + changed +
                                             " is made in place or by a replacement depending on "
                                             "it, so it cannot be planned yet. " +
                                             why->detail());
  }
  // A replacement anyway: the undecided changes are part of it.
  std::vector<std::string> replacing;
  // The list is rebuilt by walking the schema, which keeps schema order and names each attribute
  // once: c listed and a undecided give a, c.
  for (const Attribute& a : schema.attributes) {
    bool listed = std::find(plan.requiresReplace.begin(), plan.requiresReplace.end(), a.name) !=
                  plan.requiresReplace.end();
    bool open = std::find(undecided.begin(), undecided.end(), a.name) != undecided.end();
    if (listed || open) replacing.push_back(a.name);
  }
  plan.requiresReplace = std::move(replacing);
  return plan;
}

namespace {
// Sits at the very front of the private data. States may already hold this text, so changing it
// would leave their marks unrecognised.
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
  // Removal is tested before marking, so marks do not pile up: "x" becomes the mark plus "x" on
  // the first plan of a checked replacement, and "x" again on the second.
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
    // The attribute is already null in out; without the skip, a prior value equal to the refreshed
    // one would be copied back in.
    if (a.writeOnly) continue;
    // Equal values keep the prior's form too: a dynamic value's type.
    const Value& before = prior.attr(a.name);
    const Value& after = refreshed.attr(a.name);
    // The prior value takes the part of the wanted one: it stays if what the server now holds
    // still fulfils it.
    if (Equivalent(before, after) || Satisfied(a, before, after)) out.setAttr(a.name, before);
  }
  return out;
}

namespace {
// Appended, so that a leading replacement mark stays in front.
constexpr std::string_view kUnconfirmed = "\ntfplugin:unconfirmed\n";
}  // namespace

std::string MarkedUnconfirmed(std::string_view priv) {
  // Marking twice adds nothing, which WithoutUnconfirmed relies on, as it removes a single mark.
  if (IsUnconfirmed(priv)) return std::string(priv);
  return std::string(priv) + std::string(kUnconfirmed);
}

bool IsUnconfirmed(std::string_view priv) { return priv.find(kUnconfirmed) != priv.npos; }

// Whatever stands before and after the mark is kept; data without a mark comes back unchanged.
std::string WithoutUnconfirmed(std::string_view priv) {
  std::string out(priv);
  size_t at = out.find(kUnconfirmed);
  if (at != out.npos) out.erase(at, kUnconfirmed.size());
  return out;
}

}  // namespace tfplugin
