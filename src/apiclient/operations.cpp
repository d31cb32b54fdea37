/*
 * Sends get, update and delete requests and turns the server's replies into values or errors.
 * Requests go out through Server::NewAPIRequest, and when one fails its own error is returned
 * unchanged. A reply with a refusing code goes through RefusalError, which gathers the server's
 * reasons and masks secrets in them. GetEntries only sends the GET and leaves the judging to
 * EntriesOf, so a reply obtained elsewhere is held to the same rules.
 */
#include "apiclient/operations.h"

#include "apiclient/redact.h"

namespace apiclient::internal {

// Each result entry gives at most one line of detail: its "errors" strings joined by blanks, then
// its "status" in parentheses, or bare when there were no errors. Errors ["a", "b"] with status
// "c" give "a b (c)"; status "c" alone gives "c".
common::Error RefusalError(const Server& server, const APIResult& result) {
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
      // An entry without any reason adds no blank line to the detail.
      if (line.empty()) continue;
      if (!detail.empty()) detail += '\n';
      detail += line;
    }
  }
  // ErrorString is bounded and masked already, where the engine decoded the reply.
  return common::Error(result.ErrorString, Shorten(server.MaskSecrets(std::move(detail))));
}

namespace {

bool EveryCodeIs200(const APIResult& result) {
  // Tested before the loop, which would let an empty list pass as a success.
  if (!result.Results.isArray() || result.Results.asArray().empty()) return false;
  for (const json::Value& entry : result.Results.asArray()) {
    const json::Value* code = entry.find("code");
    if (code == nullptr || !code->isNumber() || code->asNumber() != 200) return false;
  }
  return true;
}

}  // namespace

common::MaybeError UpdateObject(Server& server, const std::string& path,
                                const json::Value::Object& attrs) {
  json::Value::Object body{{"attrs", json::Value(attrs)}};
  common::Result<APIResult> result = server.NewAPIRequest("POST", path, json::Write(body));
  if (!result) return result.error();
  // One entry with another code, say 500 among several 200s, makes the whole update a refusal.
  if (result->Code == 200 && EveryCodeIs200(*result)) return std::nullopt;
  common::Error refusal = RefusalError(server, *result);
  // A refusal comes with HTTP 200; its reasons are in the results.
  if (result->Code == 200)
    refusal = common::Error("the server refused the update", refusal.detail());
  return refusal;
}

common::Result<std::vector<json::Value>> GetEntries(Server& server, const std::string& path,
                                                    const std::string& what,
                                                    const std::string& notFound) {
  return EntriesOf(server, server.NewAPIRequest("GET", path, ""), what, notFound);
}

common::Result<std::vector<json::Value>> EntriesOf(const Server& server,
                                                   common::Result<APIResult> result,
                                                   const std::string& what,
                                                   const std::string& notFound) {
  if (!result) return result.error();
  std::vector<json::Value> entries;
  // Must come before the general refusal below, which would turn this 404 into an error. A 404
  // that does carry results falls through to it.
  if (result->Code == 404 && result->Results.isNull()) {
    if (notFound.empty()) return entries;
    return server.WithoutSecrets(common::Error(notFound, result->ErrorString));
  }
  if (result->Code != 200) return RefusalError(server, *result);
  if (result->Results.isNull()) return entries;
  if (!result->Results.isArray()) return common::Error(what + " holds results that are not a list");
  // The reply belongs to this call, so its entries are moved out, not copied. One entry that is
  // not an object discards those gathered before it.
  for (json::Value& entry : result->Results.asArray()) {
    if (!entry.isObject()) return common::Error(what + " holds a result that is not an object");
    entries.push_back(std::move(entry));
  }
  return entries;
}

ObjectReply ObjectReplyOf(const Server& server, APIResult result) {
  ObjectReply reply;
  reply.Code = result.Code;
  reply.Status = result.Status;
  // A 404 without results sets no refusal; the caller recognises it by Code. With a refusal, the
  // code, status and results are still filled in.
  if (result.Code != 200 && !(result.Code == 404 && result.Results.isNull())) {
    reply.refusal = RefusalError(server, result);
  }
  // Moved last, because RefusalError above still reads the results.
  reply.results = std::move(result.Results);
  return reply;
}

common::MaybeError DeleteObject(Server& server, const std::string& path) {
  common::Result<APIResult> result = server.NewAPIRequest("DELETE", path, "");
  if (!result) return result.error();
  // Tested before the general refusal, so that a 404 alone is marked absent.
  if (result->Code == 404) return RefusalError(server, *result).Absent();
  if (result->Code != 200) return RefusalError(server, *result);
  return std::nullopt;
}

}  // namespace apiclient::internal
