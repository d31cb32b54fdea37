// Data sources: ValidateDataSourceConfig checks the look-up keys, and
// ReadDataSource checks them again and hands the configuration to the data
// source's Read, which fills the computed attributes.
#include "tfplugin/provider_service.h"
#include "tfplugin/rpc_support.h"

namespace tfplugin {

using common::Error;
using common::Result;

namespace {

// What the data source's Read made of the configuration.
Result<Value> ReadData(const std::string& typeName, const DataSource& dataSource,
                       const Schema& schema, const Value& config, const Meta& meta,
                       Diagnostics* diags) {
  ResourceData data(schema, config);
  auto read = CallResult(dataSource.Read, data, meta, diags);
  // Added before the result is looked at, so that warnings reach the user even when the read
  // failed.
  AddWarnings(diags, data.Warnings());
  if (!read) return read.error();
  // A successful callback is not enough: the state must also have an ID and hold no unknown value.
  if (data.Id().empty()) return Error("The provider set no ID for the data source " + typeName);
  if (!read->isWhollyKnown()) {
    return Error("The provider produced an incomplete state for the data source " + typeName);
  }
  return read;
}

}  // namespace

const ProviderService::DataSourceType* ProviderService::FindDataSource(
    const std::string& name) const {
  // The pointer leads into dataSources_ and is valid no longer than the entry it points to.
  auto it = dataSources_.find(name);
  return it == dataSources_.end() ? nullptr : &it->second;
}

const ProviderService::DataSourceType* ProviderService::ResolveDataSource(
    const std::string& name, Diagnostics* diags) const {
  const DataSourceType* ds = FindDataSource(name);
  // The error is already reported when null comes back, so callers just return.
  if (ds == nullptr) AddError(diags, UnknownDataSource(name));
  return ds;
}

Error ProviderService::UnknownDataSource(const std::string& name) const {
  std::string known;
  // Joins the names as "a, b"; an empty list picks the other wording below.
  for (const auto& [n, ds] : dataSources_) known += (known.empty() ? "" : ", ") + n;
  return Error("Data source \"" + name + "\" is not offered",
               known.empty() ? "This provider offers no data sources."
                             : "This provider offers the data sources " + known + ".");
}

grpc::Status ProviderService::ValidateDataSourceConfig(
    Ctx*, const tfplugin5::ValidateDataSourceConfig::Request* req,
    tfplugin5::ValidateDataSourceConfig::Response* resp) {
  return Guarded("ValidateDataSourceConfig", req->type_name(), resp->mutable_diagnostics(), [&] {
    Diagnostics* diags = resp->mutable_diagnostics();
    const DataSourceType* ds = ResolveDataSource(req->type_name(), diags);
    if (ds == nullptr) return;
    auto config = Decode(req->config(), ds->type, "data source configuration");
    if (!config) {
      AddError(diags, config.error());
      return;
    }
    // A null configuration has no attributes to check and passes without a diagnostic.
    if (config->isNull()) return;
    // The result is ignored so that ValidateConfig runs as well and the user sees the findings of
    // both. Unknown values are let through to these checks, whereas ReadDataSource refuses them.
    ReportMissingRequired(ds->schema, *config, diags);
    ValidateConfig(ds->schema, ds->dataSource->ConfigCheck, *config, diags);
  });
}

grpc::Status ProviderService::ReadDataSource(Ctx*, const tfplugin5::ReadDataSource::Request* req,
                                             tfplugin5::ReadDataSource::Response* resp) {
  return Guarded("ReadDataSource", req->type_name(), resp->mutable_diagnostics(), [&] {
    Diagnostics* diags = resp->mutable_diagnostics();
    const DataSourceType* ds = ResolveDataSource(req->type_name(), diags);
    if (ds == nullptr) return;
    auto config = Decode(req->config(), ds->type, "data source configuration");
    if (!config) {
      AddError(diags, config.error());
      return;
    }
    // Read would need real look-up keys, so a configuration with an unknown value anywhere in it
    // is refused here rather than passed on.
    if (config->isNull() || !config->isWhollyKnown()) {
      AddError(diags, Error("The configuration of " + req->type_name() + " is not known yet"));
      return;
    }
    // The checks report through diags, so the count beforehand shows whether they added anything;
    // if they did, the data source's Read is not called.
    int before = diags->size();
    ReportMissingRequired(ds->schema, *config, diags);
    ValidateConfig(ds->schema, ds->dataSource->ConfigCheck, *config, diags);
    if (diags->size() > before) return;
    // Fetched after the checks, so that a faulty configuration is reported ahead of a missing
    // meta.
    auto meta = CurrentMeta();
    if (!meta) {
      AddError(diags, meta.error());
      return;
    }
    auto state = ReadData(req->type_name(), *ds->dataSource, ds->schema, *config, *meta, diags);
    if (!state) {
      AddError(diags, state.error());
      return;
    }
    // The state is set on this path alone; after an error the response carries diagnostics and no
    // state.
    SetDynamic(resp->mutable_state(), *state, ds->type);
  });
}

}  // namespace tfplugin
