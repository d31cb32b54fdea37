// Writes whose reply never came: a read of the object tells what happened,
// and the state records that.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "apiclient/client.h"
#include "common/result.h"
#include "tfplugin/schema.h"

namespace korvia2 {

// `r` with its Create and Delete resolving an unanswered request by its Read:
// a create whose object is there is recorded as created, a delete whose
// object is gone as done, with a warning; otherwise the error says what the
// read found. When requests moved to another master meanwhile, the read
// allows for replication; the write is sent once more (see SendAgain) when
// the read shows it did not arrive, and so is a create that a master
// accepted and the master now in use does not show after the replication
// allowance. `word` names the kind ("host group").
tfplugin::Resource WithLostReplies(tfplugin::Resource r, std::string word);

// How a write whose reply never came (`err`), and that a read found not
// made, is sent once more, for the message "... was sent <how>": "there
// again" when requests moved to another master since `movesBefore` (the one
// that took it is gone, and its peer never got it), "again on a new
// connection" when it went out on a kept connection that closed before any
// reply; empty when it is not sent again.
std::string SendAgain(const apiclient::Server& server, size_t movesBefore,
                      const common::Error& err);

// Calls `read` until `settled` accepts its outcome. Only when requests moved
// to another master since `movesBefore` (see Server::MasterMoves) are further
// reads made, after the pauses of apiclient::kReplicationWaits.
common::MaybeError ReadAllowingReplication(
    const apiclient::Server& server, size_t movesBefore,
    const std::function<common::MaybeError()>& read,
    const std::function<bool(const common::MaybeError&)>& settled);

// The opening of every message about `err`, an unanswered request.
std::string LostReply(const common::Error& err);

// "on the server", or "on master URL" when failover URLs are set.
std::string WhereRead(const apiclient::Server& server);

}  // namespace korvia2
