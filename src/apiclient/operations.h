// Steps shared by the get, create and delete operations of all object kinds.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "apiclient/client.h"
#include "apiclient/records.h"
#include "apiclient/redact.h"
#include "common/result.h"

namespace apiclient::internal {

// The error for a reply whose code is not 200: the envelope's ErrorString, with the
// server's reasons from the results (their "errors" and "status") as detail, the
// secrets masked.
common::Error RefusalError(const Server& server, const APIResult& result);

// POST path with {"attrs": attrs}; no error exactly when the reply holds
// results and the code of each is 200.
common::MaybeError UpdateObject(Server& server, const std::string& path,
                                const json::Value::Object& attrs);

// GET path; the result entries, each a JSON object. A 404 without results is
// an empty list when `notFound` is empty, else the error `notFound` with the
// server's status as detail; any other code but 200 the refusal. `what` names
// the reply in errors.
common::Result<std::vector<json::Value>> GetEntries(Server& server, const std::string& path,
                                                    const std::string& what,
                                                    const std::string& notFound = {});
// The same for the reply `result` of such a GET.
common::Result<std::vector<json::Value>> EntriesOf(const Server& server,
                                                   common::Result<APIResult> result,
                                                   const std::string& what,
                                                   const std::string& notFound = {});

// The reply of the GET of one object (see Server::GetObject).
ObjectReply ObjectReplyOf(const Server& server, APIResult result);

// DELETE path; no error exactly when the code is 200. A 404 is marked absent:
// the server has no such object (or no such path, which a read tells apart).
common::MaybeError DeleteObject(Server& server, const std::string& path);

}  // namespace apiclient::internal
