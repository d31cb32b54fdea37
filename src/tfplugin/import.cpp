// ImportResourceState: the type's import callback turns the ID the user gave
// into the object's whole state; Terraform then refreshes it with Read.
#include "tfplugin/provider_service.h"
#include "tfplugin/rpc_support.h"

namespace tfplugin {

using common::Error;
using common::Result;

namespace {

// The state of the object `id` names, or an error; nothing is imported then.
Result<Value> ImportState(const std::string& typeName, const Resource& resource,
                          const Schema& schema, const Type& type, const std::string& id,
                          const Meta& meta, Diagnostics* diags) {
  // The callback starts from an object whose attributes are all null except the ID, and fills in
  // the rest.
  Value start = NullObject(type);
  start.setAttr(kIdAttribute, Value::String(id));
  ResourceData data(schema, std::move(start));
  auto imported = CallResult(resource.Import, data, meta, diags);
  // Warnings are passed on before the result is examined, so they reach the user even when the
  // import fails.
  AddWarnings(diags, data.Warnings());
  if (!imported) return imported.error();
  // Read back from data, not from the argument, because the callback may have changed or cleared
  // the ID.
  if (data.Id().empty()) return Error("The provider set no ID for the imported " + typeName);
  if (!imported->isWhollyKnown()) {
    return Error("The provider produced an incomplete state for the imported " + typeName);
  }
  // Write-only attributes are nulled last, so whatever the callback put there does not reach the
  // stored state.
  return WithoutWriteOnly(schema, *imported);
}

}  // namespace

grpc::Status ProviderService::ImportResourceState(
    Ctx*, const tfplugin5::ImportResourceState::Request* req,
    tfplugin5::ImportResourceState::Response* resp) {
  return Guarded("ImportResourceState", req->type_name(), resp->mutable_diagnostics(), [&] {
    Diagnostics* diags = resp->mutable_diagnostics();
    const ResourceType* rt = ResolveResource(req->type_name(), diags);
    if (rt == nullptr) return;
    // Support and ID are checked before CurrentMeta, so these refusals are reported even while the
    // provider is not configured.
    if (!rt->resource->Import) {
      AddError(diags, Error("Import is not supported for " + req->type_name()));
      return;
    }
    if (req->id().empty()) {
      AddError(diags, Error("Cannot import " + req->type_name() + " with an empty ID"));
      return;
    }
    auto meta = CurrentMeta();
    if (!meta) {
      AddError(diags, meta.error());
      return;
    }
    auto state =
        ImportState(req->type_name(), *rt->resource, rt->schema, rt->type, req->id(), *meta, diags);
    if (!state) {
      AddError(diags, state.error());
      return;
    }
    // The entry is added only after every check has passed, so a failed import answers with
    // diagnostics and no object.
    tfplugin5::ImportResourceState::ImportedResource* out = resp->add_imported_resources();
    out->set_type_name(req->type_name());
    SetDynamic(out->mutable_state(), *state, rt->type);
  });
}

}  // namespace tfplugin
