// The one reader of an object of a declared kind: refresh, import and both
// data sources read through it, so that they agree on which record counts
// (the last one of exactly the name; or a refusal of more than one, where the
// kind states it) and on the values they store.
#pragma once

#include <string>

#include "apiclient/client.h"
#include "common/result.h"
#include "korvia2/kinds/kind.h"
#include "korvia2/resource/downtime_reader.h"
#include "tfplugin/resource_data.h"

namespace korvia2 {

// "Cannot <verb> <type> "<id>": <reason>", with `detail`.
common::Error ReadFailed(const ReadFor& why, const std::string& id, const std::string& reason,
                         std::string detail = "");

// How a get is sent: as its own request, or answered with other reads of
// the kind that wait at the same moment (see apiclient::Server::ReadObject).
enum class Sent { Alone, Batched };

// The get of the object `id`, refused when it holds more than one record
// where the kind states so; an error here is the get's own, to be passed on
// unchanged. With `asWireRecords` the results are checked as the kind's wire
// record type reads them, as the refresh and the create's read-back do; the
// full read checks each value as it reads it, naming the attribute.
common::Result<apiclient::ObjectReply> FetchObject(apiclient::Server& server, const Kind& kind,
                                                   const std::string& id, bool asWireRecords,
                                                   Sent sent = Sent::Batched);

// The attributes of the last record in `reply` named exactly `id`; null when
// there is none. Fails when the results are not a list of objects.
common::Result<const apiclient::json::Value*> NamedRecord(const Kind& kind,
                                                          const apiclient::ObjectReply& reply,
                                                          const std::string& id);

// Fills the ID and the attributes of `d` from the record's attributes: all
// of them, or for a refresh those the kind reads on a refresh.
common::MaybeError FillFromRecord(const Kind& kind, tfplugin::ResourceData& d, const ReadFor& why,
                                  const std::string& id, const apiclient::json::Value& attrs);

// The full read for import and the data sources: every attribute of the
// object `id`; an object that does not exist is an error naming the type and
// the ID.
common::MaybeError ReadKind(const Kind& kind, tfplugin::ResourceData& d, apiclient::Server& server,
                            const ReadFor& why, const std::string& id);

// The refresh: the get's errors unchanged, a missing record the kind's
// "Failed to Read <title> %s : %s".
common::MaybeError RefreshKind(const Kind& kind, tfplugin::ResourceData& d,
                               apiclient::Server& server);

// The string under `key` in a record's attributes for a full read: "" when
// absent or null, an error naming it when it is no string.
common::Result<std::string> RecordString(const ReadFor& why, const std::string& id,
                                         const apiclient::json::Value& attrs,
                                         const std::string& key);

// The ID of the object that `d` describes, from its identity attributes.
std::string KindId(const Kind& kind, const tfplugin::ResourceData& d);

}  // namespace korvia2
