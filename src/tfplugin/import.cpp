#include "tfplugin/provider_service.h"
#include "tfplugin/rpc_support.h"

namespace tfplugin {

using common::Error;
using common::Result;

grpc::Status ProviderService::ImportResourceState(
    Ctx*, const tfplugin5::ImportResourceState::Request* req,
    tfplugin5::ImportResourceState::Response* resp) {
  return Guarded("ImportResourceState", req->type_name(), resp->mutable_diagnostics(), [&] {
    AddError(resp->mutable_diagnostics(),
             Error("Import is not supported for " + req->type_name(),
                   "The provider cannot import existing objects. Delete the object on the "
                   "server and let Terraform create it, or leave it out of the configuration."));
  });
}

}  // namespace tfplugin
