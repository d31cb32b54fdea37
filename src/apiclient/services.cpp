#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

common::Result<RecordList<ServiceStruct>> Server::GetService(const std::string& serviceName,
                                                             const std::string& hostname) {
  return internal::GetRecords<ServiceStruct>(*this, ServicePath(hostname, serviceName));
}

// Name and host reach the server only through the path; "name" and "type" stay empty.
common::Result<RecordList<ServiceStruct>> Server::CreateService(const std::string& serviceName,
                                                                const std::string& hostname,
                                                                const std::string& checkCommand,
                                                                const StringMap& variables,
                                                                const StringList& templates) {
  ServiceStruct service;
  service.Attrs.CheckCommand = checkCommand;
  service.Attrs.Templates = templates;
  service.Attrs.Vars = variables;
  return internal::CreateRecord(*this, ServicePath(hostname, serviceName), service,
                                [&] { return GetService(serviceName, hostname); });
}

common::MaybeError Server::DeleteService(const std::string& serviceName,
                                         const std::string& hostname) {
  return internal::DeleteObject(*this,
                                ServicePath(hostname, serviceName) + std::string(kCascadeQuery));
}

}  // namespace apiclient
