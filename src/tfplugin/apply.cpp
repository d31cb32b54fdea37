// ApplyResourceChange: one recipe that dispatches to create, update or delete,
// each its own function.
#include "tfplugin/plan.h"
#include "tfplugin/provider_service.h"
#include "tfplugin/rpc_support.h"

namespace tfplugin {

using common::Error;
using common::Result;

namespace {

// Delete: on failure the object stays recorded.
void DeleteResource(const Resource& resource, const Schema& schema, const Type& type,
                    const Value& prior, const Result<Meta>& meta,
                    tfplugin5::ApplyResourceChange::Response* resp) {
  Diagnostics* diags = resp->mutable_diagnostics();
  SetDynamic(resp->mutable_new_state(), prior, type);
  if (prior.isNull()) return;
  if (!meta) {
    AddError(diags, meta.error());
    return;
  }
  ResourceData data(schema, prior);
  auto result = CallResult(resource.Delete, data, *meta, diags);
  AddWarnings(diags, data.Warnings());
  if (!result) {
    AddError(diags, result.error());
    AddErrors(diags, data.Errors());
    // The object stays; when the delete may have happened, a refresh that
    // finds it gone drops it instead of failing.
    if (data.Unconfirmed()) resp->set_private_(MarkedUnconfirmed(resp->private_()));
    return;
  }
  SetDynamic(resp->mutable_new_state(), Value::Null(), type);
}

// Create: on failure nothing is recorded, unless the object came to exist.
void CreateResource(const std::string& typeName, const Resource& resource, const Schema& schema,
                    const Type& type, const Value& planned, const Value& config,
                    const Result<Meta>& meta, tfplugin5::ApplyResourceChange::Response* resp) {
  Diagnostics* diags = resp->mutable_diagnostics();
  SetDynamic(resp->mutable_new_state(), Value::Null(), type);
  if (ReportMissingRequired(schema, planned, diags, Holding::Planned)) return;
  if (!meta) {
    AddError(diags, meta.error());
    return;
  }
  Value start = planned;
  start.setAttr(kIdAttribute, Value::Null());
  ResourceData data(schema, std::move(start));
  data.SetConfig(config);
  auto created = CallResult(resource.Create, data, *meta, diags);
  AddWarnings(diags, data.Warnings());
  if (!created) {
    AddError(diags, created.error());
    AddErrors(diags, data.Errors());
    // An object that came to exist all the same is recorded, with its ID;
    // Terraform marks it tainted and replaces it on the next apply.
    if (!data.Id().empty() && data.value().isWhollyKnown()) {
      SetDynamic(resp->mutable_new_state(), WithoutWriteOnly(schema, data.value()), type);
      if (data.Unconfirmed()) resp->set_private_(MarkedUnconfirmed(resp->private_()));
    }
    return;
  }
  if (data.Id().empty()) {
    AddError(diags, Error("The provider set no ID for the new " + typeName));
    return;
  }
  if (!created->isWhollyKnown()) {
    AddError(diags, Error("The provider produced an incomplete state for the new " + typeName));
    return;
  }
  SetDynamic(resp->mutable_new_state(), WithoutWriteOnly(schema, *created), type);
}

// Update: the callback's outcome is recorded, also when it fails, since a
// refused update may have changed part of the object.
void UpdateResource(const Resource& resource, const Schema& schema, const Type& type,
                    const Value& prior, const Value& planned, const Value& config,
                    const Result<Meta>& meta, tfplugin5::ApplyResourceChange::Response* resp) {
  Diagnostics* diags = resp->mutable_diagnostics();
  ResourceData data(schema, planned);
  data.SetPrior(prior);
  data.SetConfig(config);
  bool changed = false;
  for (const Attribute& a : schema.attributes) changed = changed || data.HasChange(a.name);
  // Changes without meaning for the server need no request.
  if (!resource.Update || !changed) {
    SetDynamic(resp->mutable_new_state(), planned, type);
    return;
  }
  SetDynamic(resp->mutable_new_state(), prior, type);
  if (ReportMissingRequired(schema, planned, diags, Holding::Planned)) return;
  if (!meta) {
    AddError(diags, meta.error());
    return;
  }
  auto updated = CallResult(resource.Update, data, *meta, diags);
  AddWarnings(diags, data.Warnings());
  if (!updated) {
    AddError(diags, updated.error());
    AddErrors(diags, data.Errors());
    if (data.value().isWhollyKnown()) {
      SetDynamic(resp->mutable_new_state(), WithoutWriteOnly(schema, data.value()), type);
    }
    return;
  }
  if (!updated->isWhollyKnown()) {
    AddError(diags, Error("The provider produced an incomplete state for the updated object"));
    return;
  }
  SetDynamic(resp->mutable_new_state(), WithoutWriteOnly(schema, *updated), type);
}

}  // namespace

grpc::Status ProviderService::ApplyResourceChange(
    Ctx*, const tfplugin5::ApplyResourceChange::Request* req,
    tfplugin5::ApplyResourceChange::Response* resp) {
  return Guarded("ApplyResourceChange", req->type_name(), resp->mutable_diagnostics(), [&] {
    Diagnostics* diags = resp->mutable_diagnostics();
    const ResourceType* rt = ResolveResource(req->type_name(), diags);
    if (rt == nullptr) return;
    auto prior = Decode(req->prior_state(), rt->type, "prior state");
    auto planned = Decode(req->planned_state(), rt->type, "planned state");
    auto config = Decode(req->config(), rt->type, "resource configuration");
    for (const auto* r : {&prior, &planned, &config}) {
      if (!*r) {
        AddError(diags, r->error());
        return;
      }
    }
    resp->set_private_(req->planned_private());

    if (!planned->isNull() && !prior->isNull()) {
      UpdateResource(*rt->resource, rt->schema, rt->type, *prior, *planned, *config, CurrentMeta(),
                     resp);
    } else if (planned->isNull()) {
      DeleteResource(*rt->resource, rt->schema, rt->type, *prior, CurrentMeta(), resp);
    } else {
      CreateResource(req->type_name(), *rt->resource, rt->schema, rt->type, *planned, *config,
                     CurrentMeta(), resp);
    }
  });
}

}  // namespace tfplugin
