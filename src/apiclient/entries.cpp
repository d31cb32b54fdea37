#include "apiclient/client.h"
#include "apiclient/listings.h"
#include "apiclient/operations.h"
#include "apiclient/path.h"
#include "apiclient/read_batcher.h"

namespace apiclient {

common::Result<std::vector<json::Value>> Server::GetObjectEntries(
    std::string_view collection, std::string_view name, const std::vector<std::string>& attrs) {
  // The server answers 404 "No objects found." for a name it does not know.
  return internal::GetEntries(*this, ObjectPath(collection, name) + AttrsQuery(attrs),
                              "the reply for " + std::string(collection));
}

common::Result<std::vector<json::Value>> Server::ReadObjectEntries(
    std::string_view collection, const std::string& name, const std::vector<std::string>& attrs) {
  // As the GET's path would be refused.
  if (auto refused = CheckObjectPath(ObjectPath(collection, name))) return *refused;
  return internal::EntriesOf(*this, batcher_->Read(collection, name, attrs),
                             "the reply for " + std::string(collection));
}

common::Result<std::vector<json::Value>> Server::GetTemplateEntries(std::string_view collection,
                                                                    std::string_view name) {
  // A name it does not know: 404 "No templates found.".
  std::string path = "/templates/" + std::string(collection) + "/" + EncodePathSegment(name);
  return internal::GetEntries(*this, path, "the reply for templates of " + std::string(collection));
}

common::Result<std::vector<json::Value>> Server::ListTemplateEntries(std::string_view collection) {
  return internal::GetEntries(*this, "/templates/" + std::string(collection),
                              "the listing of templates of " + std::string(collection));
}

}  // namespace apiclient
