/*
 * Appends errors and warnings to the caller's list of protocol diagnostics, passing messages and
 * details through ValidUTF8 because protobuf string fields must hold valid UTF-8.
 */
#include "tfplugin/diagnostics.h"

#include "tfplugin/utf8.h"

namespace tfplugin {

void AddError(Diagnostics* diags, const common::Error& error) {
  tfplugin5::Diagnostic* d = diags->Add();
  d->set_severity(tfplugin5::Diagnostic::ERROR);
  d->set_summary(ValidUTF8(error.message()));
  if (!error.detail().empty()) d->set_detail(ValidUTF8(error.detail()));
}

void AddWarning(Diagnostics* diags, const common::Error& warning) {
  tfplugin5::Diagnostic* d = diags->Add();
  d->set_severity(tfplugin5::Diagnostic::WARNING);
  d->set_summary(ValidUTF8(warning.message()));
  if (!warning.detail().empty()) d->set_detail(ValidUTF8(warning.detail()));
}

void AddErrors(Diagnostics* diags, const std::vector<common::Error>& errors) {
  for (const common::Error& e : errors) AddError(diags, e);
}

void AddWarnings(Diagnostics* diags, const std::vector<common::Error>& warnings) {
  for (const common::Error& w : warnings) AddWarning(diags, w);
}

void AddAttributeError(Diagnostics* diags, const common::Error& error,
                       const std::string& attribute) {
  AddError(diags, error);
  // AddError has just appended its diagnostic, so the last element is the one to extend. The path
  // gets a single step, hence top-level attributes only.
  diags->rbegin()->mutable_attribute()->add_steps()->set_attribute_name(attribute);
}

}  // namespace tfplugin
