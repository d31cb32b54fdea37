#include "apiclient/client.h"
#include "apiclient/listings.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"

namespace apiclient {

common::Result<std::vector<json::Value>> Server::GetObjectEntries(
    std::string_view collection, std::string_view name, const std::vector<std::string>& attrs) {
  // The server answers 404 "No objects found." for a name it does not know.
  return internal::GetEntries(*this, ObjectPath(collection, name) + AttrsQuery(attrs),
                              "the reply for " + std::string(collection));
}

}  // namespace apiclient
