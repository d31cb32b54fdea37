#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"
#include "apiclient/read_batcher.h"

namespace apiclient {

common::Result<ObjectReply> Server::GetObject(std::string_view collection, std::string_view what,
                                              const std::string& name) {
  if (auto refused = CheckName(what, name)) return *refused;
  common::Result<APIResult> result = NewAPIRequest("GET", ObjectPath(collection, name), "");
  if (!result) return result.error();
  return internal::ObjectReplyOf(*this, std::move(*result));
}

common::Result<ObjectReply> Server::ReadObject(std::string_view collection, std::string_view what,
                                               const std::string& name) {
  if (auto refused = CheckName(what, name)) return *refused;
  common::Result<APIResult> result = batcher_->Read(collection, name, {});
  if (!result) return result.error();
  return internal::ObjectReplyOf(*this, std::move(*result));
}

common::Result<ObjectReply> Server::CreateObject(
    std::string_view collection, std::string_view what, const std::string& name,
    const std::string& body, const std::function<common::Result<ObjectReply>()>& readBack) {
  if (auto refused = CheckName(what, name)) return *refused;
  // Taken before the PUT, so a change of master during the PUT itself also permits the retries
  // below.
  size_t moves = MasterMoves();
  common::Result<APIResult> result = NewAPIRequest("PUT", ObjectPath(collection, name), body);
  if (!result) return result.error();
  if (result->Code != 200) return internal::RefusalError(*this, *result);
  common::Result<ObjectReply> records = readBack();
  for (std::chrono::milliseconds wait : kReplicationWaits) {
    // Only a successful but empty read after a master move is repeated; an error or a found object
    // ends the loop at once.
    if (!records || !records->empty() || MasterMoves() == moves) break;
    if (!Wait(wait)) break;
    records = readBack();
  }
  if (!records) return records.error().Partial();
  return records;
}

common::MaybeError Server::UpdateObject(std::string_view collection, std::string_view what,
                                        const std::string& name, const json::Value::Object& attrs) {
  if (auto refused = CheckName(what, name)) return refused;
  return internal::UpdateObject(*this, ObjectPath(collection, name), attrs);
}

common::MaybeError Server::DeleteObject(std::string_view collection, std::string_view what,
                                        const std::string& name, bool cascade) {
  if (auto refused = CheckName(what, name)) return refused;
  std::string path = ObjectPath(collection, name);
  if (cascade) path += kCascadeQuery;
  return internal::DeleteObject(*this, path);
}

}  // namespace apiclient
