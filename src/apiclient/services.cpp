#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

namespace {

// The server joins the two with "!" and splits the name at the first.
common::MaybeError CheckServiceNames(const std::string& hostname, const std::string& serviceName) {
  if (auto refused = CheckNamePart("host name", hostname)) return refused;
  return CheckNamePart("service name", serviceName);
}

}  // namespace

common::Result<RecordList<ServiceStruct>> Server::GetService(const std::string& serviceName,
                                                             const std::string& hostname) {
  if (auto refused = CheckServiceNames(hostname, serviceName)) return *refused;
  return internal::GetRecords<ServiceStruct>(*this, ServicePath(hostname, serviceName));
}

// Name and host reach the server only through the path; "name" and "type" stay empty.
common::Result<RecordList<ServiceStruct>> Server::CreateService(const std::string& serviceName,
                                                                const std::string& hostname,
                                                                const std::string& checkCommand,
                                                                const json::Value& variables,
                                                                const StringList& templates) {
  if (auto refused = CheckServiceNames(hostname, serviceName)) return *refused;
  ServiceStruct service;
  service.Attrs.CheckCommand = checkCommand;
  service.Attrs.Templates = templates;
  service.Attrs.Vars = variables;
  return internal::CreateRecord(*this, ServicePath(hostname, serviceName), service,
                                [&] { return GetService(serviceName, hostname); });
}

common::MaybeError Server::DeleteService(const std::string& serviceName,
                                         const std::string& hostname) {
  if (auto refused = CheckServiceNames(hostname, serviceName)) return refused;
  return internal::DeleteObject(*this,
                                ServicePath(hostname, serviceName) + std::string(kCascadeQuery));
}

}  // namespace apiclient
