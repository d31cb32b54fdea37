// Reads of single objects answered together. Terraform asks for one object
// per call, many calls at once; reads of one collection that come while a
// request for that collection is in flight wait for it, then go out together
// as one listing filtered by their names, and each read is handed what its
// own GET would have given: the entries of its name, or the 404 of an object
// that does not exist.
//
// The rule, per collection and set of attributes asked for (a lane):
// - a read that finds its lane idle is sent at once, alone, as before;
// - reads that come while the lane's request is in flight wait for it; then
//   the first of them gathers the others (waiting up to `gather` for as many
//   as the lane's last request served) and sends one listing
//   `<type>.__name in [...]`, as many names as fit `listingPathLimit`;
// - once a burst of reads (no pause longer than `burstGap`) has asked for
//   `readAheadAfter` names, the collection's names are listed once to learn
//   its size; when it holds at most `readAheadShare` times the names the
//   burst has asked for, the whole collection is listed, and later reads of
//   the burst take their entries from that listing (a listed object costs
//   the server about what its GET does, and the client a small share of a
//   request's: listing 16 objects costs about one GET, so the whole listing
//   costs at most about what the burst's reads so far would have cost as
//   GETs);
// - a listing made before a read is served to it for `snapshotAge` at most,
//   and only while this connection has written nothing since (a write of
//   any object drops every such listing, and none is made while the
//   connection writes) and requests have not moved to another master;
// - a listing that gives no usable reply (no reply, a code other than 200,
//   results that are not a list of named objects) is not trusted: its reads
//   are sent again, each alone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apiclient/client.h"
#include "common/result.h"

namespace apiclient {

struct ReadBatchLimits {
  std::chrono::milliseconds gather{2};
  // A read that comes within this time of its lane's last listing is taken
  // as part of the same burst: it gathers instead of going alone.
  std::chrono::milliseconds followOn{50};
  std::chrono::milliseconds burstGap{1000};
  size_t readAheadAfter = 16;
  size_t readAheadShare = 16;
  std::chrono::milliseconds snapshotAge{5000};
  // Well below the 48 KB URL the server is known to take, with room for the
  // base URL.
  size_t listingPathLimit = 32 * 1024;
};

class ReadBatcher {
 public:
  explicit ReadBatcher(Server& server);
  ReadBatcher(const ReadBatcher&) = delete;
  ReadBatcher& operator=(const ReadBatcher&) = delete;
  ~ReadBatcher();

  // The reply of GET /objects/<collection>/<name> with AttrsQuery(attrs)
  // (all attributes when empty): that GET's own, or the same made from a
  // listing (code 200 with the entries named exactly `name`; or, when the
  // listing has none, code 404 "No objects found." without results).
  common::Result<APIResult> Read(std::string_view collection, const std::string& name,
                                 const std::vector<std::string>& attrs);

  // Around every request that may change objects.
  void WriteStarted();
  void WriteEnded();

  // Off: every read is sent alone.
  void SetEnabled(bool on);
  void SetLimits(const ReadBatchLimits& limits);

 private:
  using Clock = std::chrono::steady_clock;
  struct Waiter;
  struct Snapshot;
  struct Lane;
  struct Listing;

  common::Result<APIResult> Single(std::string_view collection, const std::string& name,
                                   const std::vector<std::string>& attrs);
  // The answer for `name` from the lane's listing, while it may be served.
  // (A listing that may no longer be served is dropped.)
  std::optional<APIResult> FromSnapshot(Lane& lane, const std::string& name, Clock::time_point now);
  // Sends one request for the waiting reads at the front of the lane and
  // answers them; called with the lock held, which it releases meanwhile.
  void Lead(std::unique_lock<std::mutex>& lock, Lane& lane, std::string_view collection,
            const std::vector<std::string>& attrs);
  // Whether a listing made now may be served to later reads.
  bool MayReadAhead(Clock::time_point now) const;
  Listing List(std::string_view collection, const std::vector<std::string>& attrs,
               const std::string& filter);

  Server& server_;
  mutable std::mutex mutex_;
  bool enabled_ = true;
  ReadBatchLimits limits_;
  std::map<std::string, std::unique_ptr<Lane>> lanes_;
  // The number of objects of each collection, from its last whole listing.
  std::map<std::string, size_t, std::less<>> sizes_;
  // Changes at the start and at the end of every write.
  uint64_t writes_ = 0;
  size_t writesInFlight_ = 0;
  std::optional<Clock::time_point> lastWrite_;
};

}  // namespace apiclient
