#include "tfplugin/provider_service.h"
#include "tfplugin/rpc_support.h"

namespace tfplugin {

using common::Error;
using common::Result;

namespace {

Error NoDataSource(const std::string& name) {
  return Error("Data source \"" + name + "\" is not offered",
               "This provider offers no data sources.");
}

}  // namespace

grpc::Status ProviderService::ValidateDataSourceConfig(
    Ctx*, const tfplugin5::ValidateDataSourceConfig::Request* req,
    tfplugin5::ValidateDataSourceConfig::Response* resp) {
  return Guarded("ValidateDataSourceConfig", req->type_name(), resp->mutable_diagnostics(),
                 [&] { AddError(resp->mutable_diagnostics(), NoDataSource(req->type_name())); });
}

grpc::Status ProviderService::ReadDataSource(Ctx*, const tfplugin5::ReadDataSource::Request* req,
                                             tfplugin5::ReadDataSource::Response* resp) {
  return Guarded("ReadDataSource", req->type_name(), resp->mutable_diagnostics(),
                 [&] { AddError(resp->mutable_diagnostics(), NoDataSource(req->type_name())); });
}

}  // namespace tfplugin
