/*
 * Answers the Terraform plugin RPCs for one ProviderDefinition: it announces schemas, checks
 * configurations, configures the provider, refreshes and plans objects, and passes on stop
 * requests. The constructor builds tables of resource and data source types; a resource handler
 * finds its type there, decodes the request by it, runs the definition's callbacks and encodes the
 * answer by the same type. Problems are reported as diagnostics. Configure must have stored a Meta
 * before resources can be read, while planning can go on without one. That Meta, the pending
 * configuration and the stop state are shared between calls and guarded by mu_.
 */
#include "tfplugin/provider_service.h"

#include "tfplugin/diagnostics.h"
#include "tfplugin/dynamic_value.h"
#include "tfplugin/log.h"
#include "tfplugin/plan.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/rpc_support.h"

namespace tfplugin {

namespace {

using common::Error;
using common::Result;

// Callers pass applyEnvDefaults as true for the provider block alone, since only there may a
// default present now relax a required setting.
void AnnounceAttributes(const Schema& schema, bool applyEnvDefaults, tfplugin5::Schema* out) {
  // UpgradeResourceState accepts this version and no other, so the two must change together.
  out->set_version(0);
  tfplugin5::Schema::Block* block = out->mutable_block();
  for (const Attribute& a : schema.attributes) {
    tfplugin5::Schema::Attribute* pa = block->add_attributes();
    pa->set_name(a.name);
    pa->set_type(TypeOf(a.kind).ToJSON());
    // Markdown is used only when there is no plain text but there is a Markdown one; with both
    // empty, the answer is an empty plain description.
    bool plain = !a.description.empty() || a.markdownDescription.empty();
    pa->set_description(plain ? a.description : a.markdownDescription);
    pa->set_description_kind(plain ? tfplugin5::PLAIN : tfplugin5::MARKDOWN);
    bool required = a.required;
    bool optional = a.optional;
    // A required setting whose default holds a value now may be left out.
    if (required && applyEnvDefaults && a.defaultFunc && a.defaultFunc()) {
      // Both flags change together, because Terraform does not accept an attribute that is
      // required and optional at once.
      required = false;
      optional = true;
    }
    pa->set_required(required);
    pa->set_optional(optional);
    // A fixed default is filled in by the plan, which only computed
    // attributes allow.
    pa->set_computed(a.computed || a.defaultValue.has_value());
    pa->set_sensitive(a.sensitive);
    pa->set_write_only(a.writeOnly);
  }
}

// The provider block with the default of each setting it leaves out, marked
// as such.
ResourceData WithDefaults(const Schema& schema, const Type& type, const Value& config) {
  // An absent block becomes an object of nulls, so that the loop below can fill in defaults for it
  // too.
  Value values = config.isNull() ? NullObject(type) : config;
  std::vector<std::string> defaulted;
  for (const Attribute& a : schema.attributes) {
    // An unknown setting is not null, so it gets no default: the user did set it, its value is
    // just not there yet.
    if (!values.attr(a.name).isNull()) continue;
    if (auto d = a.Default()) {
      values.setAttr(a.name, *d);
      defaulted.push_back(a.name);
    }
  }
  ResourceData data(schema, std::move(values));
  // The marks belong to ResourceData, so the names are gathered first and applied once it exists.
  for (const std::string& name : defaulted) data.MarkDefaulted(name);
  return data;
}

// Destroys are planned by the provider too when a plan check looks at them.
void AnnounceCapabilities(const ProviderDefinition& definition,
                          tfplugin5::ServerCapabilities* out) {
  // Tells the host it may skip GetProviderSchema, so no other RPC may depend on that call having
  // run; the type tables are therefore built in the constructor.
  out->set_get_provider_schema_optional(true);
  for (const auto& [name, resource] : definition.resources) {
    // The capability holds for the whole provider: one resource with a PlanCheck makes Terraform
    // ask for destroy plans of all types, which arrive as a null proposed state.
    if (resource.PlanCheck) out->set_plan_destroy(true);
  }
}

}  // namespace

// providerType_ is computed from definition_, so definition_ must stay declared before it in the
// class.
ProviderService::ProviderService(ProviderDefinition definition)
    : definition_(std::move(definition)), providerType_(definition_.schema.ObjectType()) {
  // The entries point into the maps of definition_, which must therefore not be changed
  // afterwards.
  for (const auto& [name, resource] : definition_.resources) {
    Schema schema = AnnouncedResourceSchema(resource);
    // Taken before the schema is moved into the table entry on the next line.
    Type type = schema.ObjectType();
    resources_.emplace(name, ResourceType{&resource, std::move(schema), std::move(type)});
  }
  for (const auto& [name, dataSource] : definition_.dataSources) {
    Schema schema = AnnouncedDataSourceSchema(dataSource);
    Type type = schema.ObjectType();
    dataSources_.emplace(name, DataSourceType{&dataSource, std::move(schema), std::move(type)});
  }
}

// Returns a pointer into the table, or null for a name that is not there.
const ProviderService::ResourceType* ProviderService::FindResource(const std::string& name) const {
  auto it = resources_.find(name);
  return it == resources_.end() ? nullptr : &it->second;
}

// On null the diagnostic has already been added, so callers just return.
const ProviderService::ResourceType* ProviderService::ResolveResource(const std::string& name,
                                                                      Diagnostics* diags) const {
  const ResourceType* rt = FindResource(name);
  if (rt == nullptr) AddError(diags, UnknownResource(name));
  return rt;
}

Error ProviderService::UnknownResource(const std::string& name) const {
  std::string known;
  // Types a and b are listed as "a, b" in map order.
  for (const auto& [n, r] : resources_) known += (known.empty() ? "" : ", ") + n;
  return Error("Unknown resource type \"" + name + "\"",
               known.empty() ? "This provider offers no resource types."
                             : "This provider offers the resource types " + known + ".");
}

// Returns a copy taken under the lock, so callbacks run without holding mu_. A stored Meta is
// looked at before the pending flag; the two errors tell a block that is not known yet from one
// that never arrived.
Result<Meta> ProviderService::CurrentMeta() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (meta_) return *meta_;
  if (configPending_) {
    return Error("The provider configuration is not known yet",
                 "The provider block refers to values that are only known after apply, so the "
                 "provider cannot reach the server now. Apply the resources it depends on first, "
                 "for example with -target.");
  }
  return Error("The provider has not been configured",
               "Terraform asked for a resource operation before configuring the provider.");
}

// The flag decides, not the pointer: a later successful Configure clears only the flag. The shared
// pointer keeps the data alive for a plan that is still using it.
std::shared_ptr<const ResourceData> ProviderService::PendingConfig() const {
  std::lock_guard<std::mutex> lock(mu_);
  return configPending_ ? pendingConfig_ : nullptr;
}

grpc::Status ProviderService::GetMetadata(Ctx*, const tfplugin5::GetProviderMetadata::Request*,
                                          tfplugin5::GetProviderMetadata::Response* resp) {
  return Guarded("GetMetadata", std::string(), resp->mutable_diagnostics(), [&] {
    AnnounceCapabilities(definition_, resp->mutable_server_capabilities());
    // Only names are sent here; the schemas come from GetSchema, which walks the same tables.
    for (const auto& [name, r] : resources_) resp->add_resources()->set_type_name(name);
    for (const auto& [name, ds] : dataSources_) resp->add_data_sources()->set_type_name(name);
    for (const auto& [name, f] : definition_.functions) resp->add_functions()->set_name(name);
  });
}

grpc::Status ProviderService::GetSchema(Ctx*, const tfplugin5::GetProviderSchema::Request*,
                                        tfplugin5::GetProviderSchema::Response* resp) {
  return Guarded("GetSchema", std::string(), resp->mutable_diagnostics(), [&] {
    // The defaults consulted here are those present in this process at the time of the call, so
    // the announced provider schema can differ between runs.
    AnnounceAttributes(definition_.schema, true, resp->mutable_provider());
    for (const auto& [name, r] : resources_) {
      AnnounceAttributes(r.schema, false, &(*resp->mutable_resource_schemas())[name]);
    }
    for (const auto& [name, ds] : dataSources_) {
      AnnounceAttributes(ds.schema, false, &(*resp->mutable_data_source_schemas())[name]);
    }
    AnnounceCapabilities(definition_, resp->mutable_server_capabilities());
    AnnounceFunctions(definition_.functions, resp->mutable_functions());
  });
}

grpc::Status ProviderService::PrepareProviderConfig(
    Ctx*, const tfplugin5::PrepareProviderConfig::Request* req,
    tfplugin5::PrepareProviderConfig::Response* resp) {
  return Guarded("PrepareProviderConfig", std::string(), resp->mutable_diagnostics(), [&] {
    auto config = Decode(req->config(), providerType_, "provider configuration");
    if (!config) {
      AddError(resp->mutable_diagnostics(), config.error());
      return;
    }
    *resp->mutable_prepared_config() = req->config();
    // A block not known as a whole yet is judged when it is.
    if (!definition_.validateConfig || config->isUnknown()) return;
    // The defaults go into a copy made for the check; the answer returns the configuration as
    // received, and Configure fills them in again. A block with some unknown settings is still
    // checked, so the callback must cope with those.
    ResourceData data = WithDefaults(definition_.schema, providerType_, *config);
    if (common::MaybeError err = definition_.validateConfig(data)) {
      AddError(resp->mutable_diagnostics(), *err);
    }
  });
}

grpc::Status ProviderService::ValidateResourceTypeConfig(
    Ctx*, const tfplugin5::ValidateResourceTypeConfig::Request* req,
    tfplugin5::ValidateResourceTypeConfig::Response* resp) {
  return Guarded("ValidateResourceTypeConfig", req->type_name(), resp->mutable_diagnostics(), [&] {
    const ResourceType* rt = ResolveResource(req->type_name(), resp->mutable_diagnostics());
    if (rt == nullptr) return;
    auto config = Decode(req->config(), rt->type, "resource configuration");
    if (!config) {
      AddError(resp->mutable_diagnostics(), config.error());
      return;
    }
    // Nothing is configured, so there is nothing to check.
    if (config->isNull()) return;
    // The three checks add to one list instead of stopping at the first problem, so the user sees
    // them together.
    ReportMissingRequired(rt->schema, *config, resp->mutable_diagnostics());
    // A host that does not announce support for write-only attributes gets a diagnostic here for a
    // configuration that sets them.
    if (!req->client_capabilities().write_only_attributes_allowed()) {
      ReportWriteOnlyRefused(rt->schema, *config, resp->mutable_diagnostics());
    }
    ValidateConfig(rt->schema, rt->resource->ConfigCheck, *config, resp->mutable_diagnostics());
  });
}

grpc::Status ProviderService::UpgradeResourceState(
    Ctx*, const tfplugin5::UpgradeResourceState::Request* req,
    tfplugin5::UpgradeResourceState::Response* resp) {
  return Guarded("UpgradeResourceState", req->type_name(), resp->mutable_diagnostics(), [&] {
    Diagnostics* diags = resp->mutable_diagnostics();
    const ResourceType* rt = ResolveResource(req->type_name(), diags);
    if (rt == nullptr) return;
    // Matches the version that AnnounceAttributes sends.
    if (req->version() != 0) {
      AddError(diags, Error("Unsupported state version " + std::to_string(req->version()) +
                                " for " + req->type_name(),
                            "This provider writes state version 0 only."));
      return;
    }
    if (req->raw_state().json().empty()) {
      AddError(diags, Error("Unsupported stored state for " + req->type_name(),
                            "The state holds no JSON form of the object; state written by "
                            "Terraform before 0.12 cannot be read by this provider."));
      return;
    }
    // Attributes missing from the text decode as null, so state stored before an attribute was
    // added can still be read.
    auto state = DecodeJSON(req->raw_state().json(), rt->type);
    if (!state) {
      AddError(diags, Error("Invalid stored state for " + req->type_name() + ": " +
                            state.error().message()));
      return;
    }
    // The JSON text "null" decodes without an error, so it needs its own refusal; passed on, it
    // would look like an object that does not exist.
    if (state->isNull()) {
      AddError(diags, Error("Invalid stored state for " + req->type_name(),
                            "The stored object of " + req->type_name() +
                                " holds no attributes. Restore them, or remove the resource from "
                                "the state (terraform state rm) and import or recreate it."));
      return;
    }
    SetDynamic(resp->mutable_upgraded_state(), WithoutWriteOnly(rt->schema, *state), rt->type);
  });
}

grpc::Status ProviderService::GetResourceIdentitySchemas(
    Ctx*, const tfplugin5::GetResourceIdentitySchemas::Request*,
    tfplugin5::GetResourceIdentitySchemas::Response*) {
  // The empty answer announces no identity for any resource type.
  return grpc::Status::OK;
}

grpc::Status ProviderService::Configure(Ctx*, const tfplugin5::Configure::Request* req,
                                        tfplugin5::Configure::Response* resp) {
  return Guarded("Configure", std::string(), resp->mutable_diagnostics(), [&] {
    Diagnostics* diags = resp->mutable_diagnostics();
    auto config = Decode(req->config(), providerType_, "provider configuration");
    if (!config) {
      AddError(diags, config.error());
      return;
    }
    // An absent block counts as known: there is nothing in it to wait for.
    bool known = config->isNull() || config->isWhollyKnown();
    // Defaults are filled in before the known check is acted on, because the pending configuration
    // given to plan modifiers should hold them too.
    ResourceData data = WithDefaults(definition_.schema, providerType_, *config);
    if (!known) {
      // Planning goes on with what the block tells already.
      auto pending = std::make_shared<const ResourceData>(std::move(data));
      std::lock_guard<std::mutex> lock(mu_);
      // The call itself succeeds; an operation that needs a Meta gets the error from CurrentMeta
      // later.
      configPending_ = true;
      pendingConfig_ = std::move(pending);
      return;
    }
    if (!definition_.configure) return;
    // Lets StopWork interrupt the configure callback, which runs before there is any Meta to hand
    // to a stop callback.
    auto relay = std::make_shared<StopRelay>();
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Both steps share one lock with StopWork. A stop either came earlier and left stopped_ set,
      // so the relay fires here, or comes later and finds the relay in configuring_; split up, a
      // stop in between would be lost.
      if (stopped_) relay->Fire();
      configuring_ = relay;
    }
    data.SetStopRelay(relay);
    // Runs without mu_, which StopWork needs in order to reach the relay.
    Result<Meta> meta = definition_.configure(data);
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Another Configure may have put its own relay there in the meantime; that one must stay.
      if (configuring_ == relay) configuring_.reset();
    }
    AddWarnings(diags, data.Warnings());
    if (data.Fault()) AddError(diags, *data.Fault());
    if (!meta) {
      AddError(diags, meta.error());
      return;
    }
    // A recorded fault keeps the Meta from being stored even if the callback returned one.
    if (data.Fault()) return;
    std::lock_guard<std::mutex> lock(mu_);
    meta_ = std::move(*meta);
    // From here on PendingConfig gives null and plans use the Meta.
    configPending_ = false;
  });
}

grpc::Status ProviderService::ReadResource(Ctx*, const tfplugin5::ReadResource::Request* req,
                                           tfplugin5::ReadResource::Response* resp) {
  return Guarded("ReadResource", req->type_name(), resp->mutable_diagnostics(), [&] {
    Diagnostics* diags = resp->mutable_diagnostics();
    // The answer starts out as the request's private data and state, so each early return below
    // leaves the stored object as it was.
    resp->set_private_(req->private_());
    *resp->mutable_new_state() = req->current_state();
    const ResourceType* rt = ResolveResource(req->type_name(), diags);
    if (rt == nullptr) return;
    auto state = Decode(req->current_state(), rt->type, "stored state");
    if (!state) {
      AddError(diags, state.error());
      return;
    }
    if (state->isNull()) return;
    auto meta = CurrentMeta();
    if (!meta) {
      AddError(diags, meta.error());
      return;
    }
    // Works on a copy, as the stored state is needed again for NormalizeRefreshed.
    ResourceData data(rt->schema, *state);
    auto refreshed = CallResult(rt->resource->Read, data, *meta, diags);
    AddWarnings(diags, data.Warnings());
    bool unconfirmed = IsUnconfirmed(req->private_());
    // Only an object marked unconfirmed may vanish with a warning; for any other, the same error
    // is reported as such below and the state is kept.
    if (!refreshed && unconfirmed && refreshed.error().absent()) {
      AddWarnings(diags,
                  {Error("An object whose create or delete had an unknown outcome does not exist",
                         "The outcome of an earlier create or delete was unknown, and the server "
                         "has no such object, so it is no longer tracked; the next plan creates "
                         "it if the configuration still holds it.")});
      // A null new state makes Terraform forget the object.
      SetDynamic(resp->mutable_new_state(), Value::Null(), rt->type);
      resp->set_private_(WithoutUnconfirmed(req->private_()));
      return;
    }
    if (!refreshed) {
      // The stored state stays as it was.
      AddError(diags, refreshed.error());
      return;
    }
    // A read that succeeded settles the open outcome, whether the object is there or gone, so the
    // mark comes off.
    if (unconfirmed) resp->set_private_(WithoutUnconfirmed(req->private_()));
    if (data.IsGone()) {
      SetDynamic(resp->mutable_new_state(), Value::Null(), rt->type);
      return;
    }
    Value normalized = NormalizeRefreshed(rt->schema, *state, *refreshed);
    // Checked after normalising, on the very value that would be stored; on failure the answer
    // keeps the old state.
    if (!normalized.isWhollyKnown()) {
      AddError(diags, Error("The provider produced an incomplete refreshed state for " +
                            req->type_name()));
      return;
    }
    SetDynamic(resp->mutable_new_state(), normalized, rt->type);
  });
}

grpc::Status ProviderService::PlanResourceChange(Ctx*,
                                                 const tfplugin5::PlanResourceChange::Request* req,
                                                 tfplugin5::PlanResourceChange::Response* resp) {
  return Guarded("PlanResourceChange", req->type_name(), resp->mutable_diagnostics(), [&] {
    Diagnostics* diags = resp->mutable_diagnostics();
    const ResourceType* rt = ResolveResource(req->type_name(), diags);
    if (rt == nullptr) return;
    auto prior = Decode(req->prior_state(), rt->type, "prior state");
    auto proposed = Decode(req->proposed_new_state(), rt->type, "proposed state");
    auto config = Decode(req->config(), rt->type, "resource configuration");
    // Stops at the first value that failed to decode, before any of the three is used.
    for (const auto* r : {&prior, &proposed, &config}) {
      if (!*r) {
        AddError(diags, r->error());
        return;
      }
    }
    // A destroy has no configuration to check. The checks from validation run again because values
    // that were unknown then may be known now.
    if (!config->isNull()) {
      int before = diags->size();
      ReportMissingRequired(rt->schema, *config, diags);
      ValidateConfig(rt->schema, rt->resource->ConfigCheck, *config, diags);
      // Any added diagnostic ends the plan here, whatever its severity, since only the count is
      // compared.
      if (diags->size() > before) return;
    }
    // A missing Meta is no error at this point: plan modifiers are given the pending configuration
    // instead and may answer that they cannot tell yet.
    auto meta = CurrentMeta();
    std::shared_ptr<const ResourceData> pending = meta ? nullptr : PendingConfig();
    // Holds plain pointers, so meta and pending must outlive the PlanChange call.
    ProviderState provider{meta ? &*meta : nullptr, pending.get()};
    auto planned = PlanChange(rt->schema, *prior, *proposed, *config, provider);
    if (!planned) {
      AddError(diags, planned.error());
      return;
    }
    Plan plan = std::move(*planned);
    // Runs where an object will be made, in a create or a replacement; updates and destroys skip
    // it.
    if (rt->resource->CreateCheck && !plan.planned.isNull() &&
        (prior->isNull() || !plan.requiresReplace.empty())) {
      int before = diags->size();
      ReportProblems(rt->resource->CreateCheck(*config), diags);
      if (diags->size() > before) return;
    }
    // Set before the plan checks, so the answer holds the plan even if one of them reports a
    // fault.
    SetDynamic(resp->mutable_planned_state(), plan.planned, rt->type);
    for (const std::string& name : plan.requiresReplace) {
      // Each attribute is sent as a path of one step, since only top-level attributes are listed.
      resp->add_requires_replace()->add_steps()->set_attribute_name(name);
    }
    std::optional<PlannedChange> change;
    // Without a PlanCheck change stays empty, and PlannedPrivate then adds no mark.
    if (rt->resource->PlanCheck) change = ChangeToCheck(*prior, plan, req->prior_private());
    if (change && meta) {
      ResourceData data(rt->schema, plan.planned);
      // The check sees the planned values with the prior ones beside them, and answers through the
      // warnings and the fault of data.
      data.SetPrior(*prior);
      rt->resource->PlanCheck(data, *change, *meta);
      AddWarnings(diags, data.Warnings());
      if (data.Fault()) AddError(diags, *data.Fault());
    }
    // A real update only: the object exists before and after, nothing forces a replacement and
    // some value differs. A plan equal to the prior state is not checked.
    if (!change && meta && rt->resource->PlanCheckUpdate && !prior->isNull() &&
        !plan.planned.isNull() && plan.requiresReplace.empty() && plan.planned != *prior) {
      ResourceData data(rt->schema, plan.planned);
      data.SetPrior(*prior);
      rt->resource->PlanCheckUpdate(data, PlannedChange{PlannedChange::Action::Update, {}}, *meta);
      AddWarnings(diags, data.Warnings());
      if (data.Fault()) AddError(diags, *data.Fault());
    }
    // Must get the same change that was found above, as it decides whether the replacement mark is
    // added.
    resp->set_planned_private(PlannedPrivate(req->prior_private(), change));
  });
}

grpc::Status ProviderService::Stop(Ctx*, const tfplugin5::Stop::Request*,
                                   tfplugin5::Stop::Response*) {
  Log(LogLevel::Info, "stop requested");
  StopWork();
  return grpc::Status::OK;
}

void ProviderService::StopWork(bool hostGone) {
  std::optional<Meta> meta;
  std::shared_ptr<StopRelay> configuring;
  {
    // The shared fields are copied under the lock and acted on after it is released, so neither
    // the relay nor a stop callback runs while other calls wait for mu_.
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
    meta = meta_;
    configuring = configuring_;
  }
  // The configure step only reads, so it ends at once either way.
  if (configuring) configuring->Fire();
  // Without a Meta nothing was configured that a callback could stop.
  if (!meta) return;
  // The abort callback is chosen only when the host is gone and the definition has one; otherwise
  // stop is used, so with hostGone true and no abort it is still stop that runs.
  const StopFunc& stop = hostGone && definition_.abort ? definition_.abort : definition_.stop;
  if (stop) stop(*meta);
}

}  // namespace tfplugin
