// Errors turned into protocol diagnostics.
#pragma once

#include <string>
#include <vector>

#include <google/protobuf/repeated_ptr_field.h>

#include "common/result.h"
#include "tfplugin5.pb.h"

namespace tfplugin {

using Diagnostics = google::protobuf::RepeatedPtrField<tfplugin5::Diagnostic>;

// An error diagnostic: the error's message as summary, its detail as detail.
void AddError(Diagnostics* diags, const common::Error& error);

// A warning diagnostic, likewise.
void AddWarning(Diagnostics* diags, const common::Error& warning);

// An error diagnostic for each of `errors`.
void AddErrors(Diagnostics* diags, const std::vector<common::Error>& errors);

// A warning diagnostic for each of the data's warnings.
void AddWarnings(Diagnostics* diags, const std::vector<common::Error>& warnings);

// The same, pointing at a top-level attribute of the configuration.
void AddAttributeError(Diagnostics* diags, const common::Error& error,
                       const std::string& attribute);

}  // namespace tfplugin
