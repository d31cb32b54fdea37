#include "tfplugin/diagnostics.h"

namespace tfplugin {

void AddError(Diagnostics* diags, const common::Error& error) {
  tfplugin5::Diagnostic* d = diags->Add();
  d->set_severity(tfplugin5::Diagnostic::ERROR);
  d->set_summary(error.message());
  if (!error.detail().empty()) d->set_detail(error.detail());
}

void AddAttributeError(Diagnostics* diags, const common::Error& error,
                       const std::string& attribute) {
  AddError(diags, error);
  diags->rbegin()->mutable_attribute()->add_steps()->set_attribute_name(attribute);
}

}  // namespace tfplugin
