#include "apiclient/client.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

common::Result<std::vector<json::Value>> Server::GetObjectEntries(std::string_view collection,
                                                                  std::string_view name) {
  common::Result<APIResult> result = NewAPIRequest("GET", ObjectPath(collection, name), "");
  if (!result) return result.error();
  std::vector<json::Value> entries;
  // The server answers 404 "No objects found." for a name it does not know.
  if (result->Code == 404 && result->Results.isNull()) return entries;
  if (result->Code != 200) return WithoutSecrets(internal::RefusalError(*result));
  if (result->Results.isNull()) return entries;
  if (!result->Results.isArray()) {
    return common::Error("the reply for " + std::string(collection) +
                         " holds results that are not a list");
  }
  for (const json::Value& entry : result->Results.asArray()) {
    if (!entry.isObject()) {
      return common::Error("the reply for " + std::string(collection) +
                           " holds a result that is not an object");
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace apiclient
