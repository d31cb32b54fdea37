/*
 * Reads, creates and deletes one host object on the server. Each method first puts the name to
 * CheckName, so a refused one ends the call before a path is built, then leaves the exchange to an
 * internal helper; CreateHost also hands over a callback that reads the host with GetHost.
 */
#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

common::Result<RecordList<HostStruct>> Server::GetHost(const std::string& hostname) {
  if (auto refused = CheckName("host name", hostname)) return *refused;
  return internal::GetRecords<HostStruct>(*this, ObjectPath("hosts", hostname));
}

common::Result<RecordList<HostStruct>> Server::CreateHost(
    const std::string& hostname, const std::string& address, const std::string& checkCommand,
    const json::Value& variables, const StringList& templates, const StringList& groups) {
  if (auto refused = CheckName("host name", hostname)) return *refused;
  HostStruct host;
  host.Name = hostname;
  host.Type = "Host";
  host.Attrs.Address = address;
  host.Attrs.CheckCommand = checkCommand;
  host.Attrs.Vars = variables;
  host.Attrs.Templates = templates;
  // Groups that are unset become an empty list, while templates are passed on as they came.
  host.Attrs.Groups = groups ? groups : std::vector<std::string>{};
  return internal::CreateRecord(*this, ObjectPath("hosts", hostname), host,
                                [&] { return GetHost(hostname); });
}

common::MaybeError Server::DeleteHost(const std::string& hostname) {
  if (auto refused = CheckName("host name", hostname)) return refused;
  return internal::DeleteObject(*this, ObjectPath("hosts", hostname) + std::string(kCascadeQuery));
}

}  // namespace apiclient
