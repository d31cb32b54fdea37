#include "apiclient/operations.h"

#include "apiclient/redact.h"

namespace apiclient::internal {

common::Error RefusalError(const APIResult& result) {
  std::string detail;
  if (result.Results.isArray()) {
    for (const json::Value& entry : result.Results.asArray()) {
      std::string line;
      if (const json::Value* errors = entry.find("errors"); errors && errors->isArray()) {
        for (const json::Value& error : errors->asArray()) {
          if (!error.isString()) continue;
          if (!line.empty()) line += ' ';
          line += error.asString();
        }
      }
      if (const json::Value* status = entry.find("status"); status && status->isString()) {
        if (!status->asString().empty()) {
          line += line.empty() ? status->asString() : " (" + status->asString() + ")";
        }
      }
      if (line.empty()) continue;
      if (!detail.empty()) detail += '\n';
      detail += line;
    }
  }
  // ErrorString is bounded already, where the engine decoded the reply.
  return common::Error(result.ErrorString, Shorten(std::move(detail)));
}

common::MaybeError DeleteObject(Server& server, const std::string& path) {
  common::Result<APIResult> result = server.NewAPIRequest("DELETE", path, "");
  if (!result) return result.error();
  if (result->Code != 200) return server.WithoutSecrets(RefusalError(*result));
  return std::nullopt;
}

}  // namespace apiclient::internal
