// Planning rules: which changes replace an object and which update it, and the
// normalisation of refreshed state, kept apart from the RPC plumbing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "tfplugin/schema.h"
#include "tfplugin/value.h"

namespace tfplugin {

struct Plan {
  Value planned;
  // Top-level attributes whose change forces a replacement.
  std::vector<std::string> requiresReplace;
};

// Two values that mean the same for an attribute: equal, or both empty-like
// (null, "", an empty list or map), since the server keeps no difference
// between an optional attribute left out and one set to its empty value.
bool Equivalent(const Value& a, const Value& b);

// Whether `held` gives all that `wanted` asks for, by one of the attribute's
// plan modifiers; false for null or not wholly known values.
bool Satisfied(const Attribute& attribute, const Value& wanted, const Value& held);

// Plans a change. `schema` is the announced schema (with the ID). A null
// proposed state plans a destroy; a null prior state a create, whose ID is
// unknown. Attributes with a fixed default that the configuration leaves out
// are planned with the default, write-only ones with null. A configured value
// that the prior one satisfies is planned as the prior value. A change of an
// attribute whose plan modifiers ask for a replacement, told what is known
// of the provider, is a replacement; any other change an update.
// A modifier that cannot tell yet (an error saying why) asks for one when
// another attribute's change is a replacement anyway; otherwise the plan
// fails with its error, the detail led by the attributes concerned.
common::Result<Plan> PlanChange(const Schema& schema, const Value& prior, const Value& proposed,
                                const Value& config, const ProviderState& provider = {});

// What the plan check is told about `plan`, made from `prior`: a create, a
// replacement or a destroy; none for an update or no change, and none for
// the create half of a replacement, whose first plan was checked (see
// PlannedPrivate).
std::optional<PlannedChange> ChangeToCheck(const Value& prior, const Plan& plan,
                                           std::string_view priorPrivate);

// The private data a plan returns: the prior's, marked for the first plan of
// a checked replacement. Terraform hands it back as the prior private data
// when it plans the replacement's create half, drops that plan's warnings
// and keeps its private data, from which the mark is taken off again.
std::string PlannedPrivate(std::string_view priorPrivate,
                           const std::optional<PlannedChange>& checked);

// The state a refresh stores: what the Read callback set, except where the
// callback only replaced an empty-like value by another empty-like one, or by
// an equal one, or by one that satisfies it; there the prior value stays (with
// the type a dynamic value carries), so that no change appears that is none.
// Write-only attributes are null.
Value NormalizeRefreshed(const Schema& schema, const Value& prior, const Value& refreshed);

// Private data of an object recorded although its create's outcome is
// unknown: a refresh that finds no such object drops it from the state
// instead of failing. The mark is kept apart from the rest of the data.
std::string MarkedUnconfirmed(std::string_view priv);
bool IsUnconfirmed(std::string_view priv);
std::string WithoutUnconfirmed(std::string_view priv);

}  // namespace tfplugin
