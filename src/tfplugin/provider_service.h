// The tfplugin5.Provider gRPC service over a provider definition.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tfplugin/diagnostics.h"
#include "tfplugin/resource_data.h"
#include "tfplugin/schema.h"
#include "tfplugin/stop_relay.h"
#include "tfplugin/value.h"
#include "tfplugin5.grpc.pb.h"

namespace tfplugin {

class ProviderService final : public tfplugin5::Provider::Service {
 public:
  explicit ProviderService(ProviderDefinition definition);

  using Ctx = grpc::ServerContext;

  grpc::Status GetMetadata(Ctx*, const tfplugin5::GetProviderMetadata::Request*,
                           tfplugin5::GetProviderMetadata::Response*) override;
  grpc::Status GetSchema(Ctx*, const tfplugin5::GetProviderSchema::Request*,
                         tfplugin5::GetProviderSchema::Response*) override;
  grpc::Status PrepareProviderConfig(Ctx*, const tfplugin5::PrepareProviderConfig::Request*,
                                     tfplugin5::PrepareProviderConfig::Response*) override;
  grpc::Status ValidateResourceTypeConfig(
      Ctx*, const tfplugin5::ValidateResourceTypeConfig::Request*,
      tfplugin5::ValidateResourceTypeConfig::Response*) override;
  grpc::Status ValidateDataSourceConfig(Ctx*, const tfplugin5::ValidateDataSourceConfig::Request*,
                                        tfplugin5::ValidateDataSourceConfig::Response*) override;
  grpc::Status UpgradeResourceState(Ctx*, const tfplugin5::UpgradeResourceState::Request*,
                                    tfplugin5::UpgradeResourceState::Response*) override;
  grpc::Status GetResourceIdentitySchemas(
      Ctx*, const tfplugin5::GetResourceIdentitySchemas::Request*,
      tfplugin5::GetResourceIdentitySchemas::Response*) override;
  grpc::Status Configure(Ctx*, const tfplugin5::Configure::Request*,
                         tfplugin5::Configure::Response*) override;
  grpc::Status ReadResource(Ctx*, const tfplugin5::ReadResource::Request*,
                            tfplugin5::ReadResource::Response*) override;
  grpc::Status PlanResourceChange(Ctx*, const tfplugin5::PlanResourceChange::Request*,
                                  tfplugin5::PlanResourceChange::Response*) override;
  grpc::Status ApplyResourceChange(Ctx*, const tfplugin5::ApplyResourceChange::Request*,
                                   tfplugin5::ApplyResourceChange::Response*) override;
  grpc::Status ImportResourceState(Ctx*, const tfplugin5::ImportResourceState::Request*,
                                   tfplugin5::ImportResourceState::Response*) override;
  grpc::Status ReadDataSource(Ctx*, const tfplugin5::ReadDataSource::Request*,
                              tfplugin5::ReadDataSource::Response*) override;
  grpc::Status GetFunctions(Ctx*, const tfplugin5::GetFunctions::Request*,
                            tfplugin5::GetFunctions::Response*) override;
  // A refusal is answered in the response's error, never as a failed call.
  grpc::Status CallFunction(Ctx*, const tfplugin5::CallFunction::Request*,
                            tfplugin5::CallFunction::Response*) override;
  grpc::Status Stop(Ctx*, const tfplugin5::Stop::Request*, tfplugin5::Stop::Response*) override;

  // What Stop does: asks the provider's work in flight to end soon; later
  // resource calls fail. With `hostGone` nothing waits for answers, so all of it ends.
  void StopWork(bool hostGone = false);

 private:
  struct ResourceType {
    const Resource* resource;
    Schema schema;  // as announced, with the ID
    Type type;
  };

  const ResourceType* FindResource(const std::string& name) const;
  common::Error UnknownResource(const std::string& name) const;
  // The resource type, or null with the error added to `diags`.
  const ResourceType* ResolveResource(const std::string& name, Diagnostics* diags) const;

  struct DataSourceType {
    const DataSource* dataSource;
    Schema schema;  // as announced, with the ID
    Type type;
  };
  const DataSourceType* FindDataSource(const std::string& name) const;
  common::Error UnknownDataSource(const std::string& name) const;
  // The data source, or null with the error added to `diags`.
  const DataSourceType* ResolveDataSource(const std::string& name, Diagnostics* diags) const;
  // The meta value of the configure step, or an error when there is none.
  common::Result<Meta> CurrentMeta() const;
  // The provider block as far as it is known, while it is not wholly known.
  std::shared_ptr<const ResourceData> PendingConfig() const;

  const ProviderDefinition definition_;
  const Type providerType_;
  std::map<std::string, ResourceType> resources_;
  std::map<std::string, DataSourceType> dataSources_;

  mutable std::mutex mu_;
  std::optional<Meta> meta_;
  bool configPending_ = false;  // configured with values not known yet
  // The block meanwhile, defaults applied.
  std::shared_ptr<const ResourceData> pendingConfig_;
  std::shared_ptr<StopRelay> configuring_;  // while the configure step runs
  bool stopped_ = false;
};

}  // namespace tfplugin
