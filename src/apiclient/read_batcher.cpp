/*
 * Answers concurrent reads of single objects from shared requests. Read enters a lane, takes its
 * answer from the lane's snapshot if one may be served, goes out alone when the lane is idle, and
 * otherwise queues. The waiter at the front of the queue runs Lead, which sends for a whole batch
 * and hands out the answers. Lanes, sizes, limits and write counters are guarded by mutex_, which
 * is released while a request is under way; busy then keeps other reads of the lane waiting.
 * WriteStarted and WriteEnded must come in pairs, since reading ahead rests on their count.
 */
#include "apiclient/read_batcher.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <set>
#include <utility>

#include "apiclient/listings.h"
#include "apiclient/path.h"

namespace apiclient {

namespace {

// The status of the server's reply to a GET of an object it does not have.
constexpr char kNotFound[] = "No objects found.";

using EntriesByName = std::map<std::string, std::vector<json::Value>, std::less<>>;

// What the GET of `name` would have answered, given a listing's entries.
APIResult Answer(const EntriesByName& entries, const std::string& name, const std::string& status) {
  APIResult reply;
  auto found = entries.find(name);
  if (found == entries.end()) {
    reply.Error = 404;
    reply.Code = 404;
    reply.Status = kNotFound;
    reply.ErrorString = kNotFound;
    return reply;
  }
  reply.Code = 200;
  reply.Status = status;
  reply.ErrorString = status;
  // A copy, as several waiting reads may ask for the same name.
  reply.Results = json::Value(found->second);
  return reply;
}

// Takes a listing's entries by name as they are parsed; refuses one that is
// not an object with a name.
class NamedEntries : public json::ItemSink {
 public:
  void Begin() override {
    entries_.clear();
    count_ = 0;
  }
  void Item(json::Node&& item) override {
    // After one unusable entry the whole listing is refused, so the rest is not converted.
    if (!usable_) return;
    json::Value entry = json::ToValue(std::move(item));
    const json::Value* name = entry.isObject() ? entry.find("name") : nullptr;
    if (name == nullptr || !name->isString()) {
      usable_ = false;
      return;
    }
    // The key is copied out before the entry is moved, because `name` points into the entry.
    // Entries that share a name are kept together, and each of them is counted.
    std::string key = name->asString();
    entries_[key].push_back(std::move(entry));
    ++count_;
  }

  bool usable() const { return usable_; }
  size_t count() const { return count_; }
  EntriesByName Take() { return std::move(entries_); }

 private:
  EntriesByName entries_;
  size_t count_ = 0;
  bool usable_ = true;
};

bool NamesOnly(const std::vector<std::string>& attrs) {
  return attrs.size() == 1 && attrs.front() == "__name";
}

}  // namespace

// Lives on the stack of its Read call, which does not return before the waiter has left the queue
// and, once taken, is done. The name reference and the raw pointers in queue and batch depend on
// that.
struct ReadBatcher::Waiter {
  const std::string& name;
  bool taken = false;  // in a leader's batch
  bool done = false;
  // None once done: the read is sent alone.
  std::optional<common::Result<APIResult>> answer;
};

// A listing of a whole collection with the conditions it was made under, which FromSnapshot
// compares with the present ones before serving it.
struct ReadBatcher::Snapshot {
  EntriesByName entries;
  std::string status;
  Clock::time_point sent;
  uint64_t writes = 0;
  size_t moves = 0;
};

struct ReadBatcher::Lane {
  std::condition_variable changed;
  bool busy = false;  // a request of the lane is in flight
  std::deque<Waiter*> queue;
  size_t burst = 0;  // reads since the last pause
  Clock::time_point lastRead{}, lastEnd{};
  size_t lastBatch = 0;  // the reads the last request served
  std::shared_ptr<const Snapshot> snapshot;
};

struct ReadBatcher::Listing {
  bool usable = false;
  std::string status;
  EntriesByName entries;
  size_t count = 0;
};

ReadBatcher::ReadBatcher(Server& server) : server_(server) {}

// Defaulted here, where Lane is complete: destroying the unique_ptrs in lanes_ needs more than the
// header's forward declaration.
ReadBatcher::~ReadBatcher() = default;

void ReadBatcher::SetEnabled(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  enabled_ = on;
}

void ReadBatcher::SetLimits(const ReadBatchLimits& limits) {
  std::lock_guard<std::mutex> lock(mutex_);
  limits_ = limits;
}

void ReadBatcher::WriteStarted() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++writes_;
  ++writesInFlight_;
  lastWrite_ = Clock::now();
  for (auto& [key, lane] : lanes_) lane->snapshot.reset();
}

void ReadBatcher::WriteEnded() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted at the end as well, so that a listing that overlaps only the end of a write also sees
  // the count change and is not kept.
  ++writes_;
  --writesInFlight_;
  lastWrite_ = Clock::now();
}

// Called with mutex_ held. With the default snapshotAge of 5 seconds, a write that ended 3 seconds
// ago still forbids reading ahead.
bool ReadBatcher::MayReadAhead(Clock::time_point now) const {
  return writesInFlight_ == 0 && (!lastWrite_ || now - *lastWrite_ > limits_.snapshotAge);
}

std::optional<APIResult> ReadBatcher::FromSnapshot(Lane& lane, const std::string& name,
                                                   Clock::time_point now) {
  const std::shared_ptr<const Snapshot>& s = lane.snapshot;
  if (!s) return std::nullopt;
  // The age runs from the sending of the listing, not its arrival, as the server may have
  // collected the entries at any moment in between.
  if (now - s->sent > limits_.snapshotAge || writes_ != s->writes ||
      server_.MasterMoves() != s->moves) {
    lane.snapshot.reset();
    return std::nullopt;
  }
  return Answer(s->entries, name, s->status);
}

common::Result<APIResult> ReadBatcher::Single(std::string_view collection, const std::string& name,
                                              const std::vector<std::string>& attrs) {
  return server_.NewAPIRequest("GET", ObjectPath(collection, name) + AttrsQuery(attrs), "");
}

ReadBatcher::Listing ReadBatcher::List(std::string_view collection,
                                       const std::vector<std::string>& attrs,
                                       const std::string& filter) {
  NamedEntries sink;
  Listing listing;
  auto reply = server_.NewAPIRequest("GET", ListingPath(collection, filter, attrs), "", &sink);
  if (!reply || reply->Code != 200 || !sink.usable()) return listing;
  // The entries went to the sink; what stays is an empty list, or nothing.
  const json::Value& rest = reply->Results;
  if (!rest.isNull() && !(rest.isArray() && rest.asArray().empty())) return listing;
  listing.usable = true;
  listing.status = reply->Status;
  listing.count = sink.count();
  listing.entries = sink.Take();
  return listing;
}

common::Result<APIResult> ReadBatcher::Read(std::string_view collection, const std::string& name,
                                            const std::vector<std::string>& attrs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!enabled_) {
    lock.unlock();
    return Single(collection, name, attrs);
  }
  // Lanes are never removed from the map, so the reference taken below stays valid while the lock
  // is released.
  std::unique_ptr<Lane>& slot = lanes_[std::string(collection) + AttrsQuery(attrs)];
  if (!slot) slot = std::make_unique<Lane>();
  Lane& lane = *slot;
  Clock::time_point now = Clock::now();
  if (now - lane.lastRead > limits_.burstGap) lane.burst = 0;
  lane.lastRead = now;
  ++lane.burst;
  if (auto answer = FromSnapshot(lane, name, now)) return std::move(*answer);

  // If the last request served 4 reads and ended 10 ms ago, a new read queues and gathers although
  // the lane is idle, as more of the burst is likely to come.
  bool following = lane.lastBatch > 1 && now - lane.lastEnd < limits_.followOn;
  // The queue can hold reads while busy is false, between the end of a request and the waking of
  // the next leader. A new read must not overtake them.
  if (!lane.busy && lane.queue.empty() && !following) {
    lane.busy = true;
    lock.unlock();
    common::Result<APIResult> reply = Single(collection, name, attrs);
    lock.lock();
    lane.busy = false;
    lane.lastEnd = Clock::now();
    lane.lastBatch = 1;
    lane.changed.notify_all();
    return reply;
  }

  Waiter me{name, false, false, std::nullopt};
  lane.queue.push_back(&me);
  // Wakes a leader that is still gathering, whose wait looks at the length of the queue.
  lane.changed.notify_all();
  while (!me.done) {
    if (!me.taken) {
      if (auto answer = FromSnapshot(lane, name, Clock::now())) {
        // A snapshot may have been stored while this read waited. The waiter must leave the queue
        // before its stack frame goes, and the notification lets the new front take the lead.
        lane.queue.erase(std::find(lane.queue.begin(), lane.queue.end(), &me));
        lane.changed.notify_all();
        return std::move(*answer);
      }
      // The leader is itself at the front of the queue, so Lead always takes it into the batch and
      // marks it done.
      if (!lane.busy && lane.queue.front() == &me) {
        Lead(lock, lane, collection, attrs);
        continue;
      }
    }
    lane.changed.wait(lock);
  }
  // No answer means that the shared listing was unusable. The lock is released first, so the reads
  // sent again do not wait for each other.
  if (me.answer) return std::move(*me.answer);
  lock.unlock();
  return Single(collection, name, attrs);
}

void ReadBatcher::Lead(std::unique_lock<std::mutex>& lock, Lane& lane, std::string_view collection,
                       const std::vector<std::string>& attrs) {
  lane.busy = true;
  // The leader counts itself, so after a request that served one read the condition holds at once
  // and nothing is delayed.
  lane.changed.wait_until(lock, Clock::now() + limits_.gather,
                          [&] { return lane.queue.size() >= lane.lastBatch; });

  // The reads at the front, as many as the listing's path takes.
  std::vector<Waiter*> batch;
  std::vector<std::string> names;
  // Views of the waiters' own names, not of the strings in `names`, which may move when that
  // vector grows.
  std::set<std::string_view> seen;
  // Starts at the path with an empty name list; each new name then adds its encoded length and
  // that of a separator. A repeated name joins the batch without lengthening the path.
  size_t length = ListingPath(collection, NamesFilter(collection, {}), attrs).size();
  while (!lane.queue.empty()) {
    Waiter* w = lane.queue.front();
    if (!seen.contains(w->name)) {
      size_t more = EncodeQueryValue(", " + FilterString(w->name)).size();
      // The first read is taken even if its name alone exceeds the limit, as an empty batch would
      // leave it unanswered.
      if (!batch.empty() && length + more > limits_.listingPathLimit) break;
      length += more;
      names.push_back(w->name);
      seen.insert(w->name);
    }
    w->taken = true;
    batch.push_back(w);
    lane.queue.pop_front();
  }

  Clock::time_point sent = Clock::now();
  size_t burst = lane.burst;
  bool readAhead = burst >= limits_.readAheadAfter && MayReadAhead(sent);
  std::optional<size_t> size;
  if (auto known = sizes_.find(collection); known != sizes_.end()) size = known->second;
  // Noted before the lock is released, so that a write or a change of master during the listing
  // shows in the comparison afterwards.
  uint64_t writes = writes_;
  size_t moves = server_.MasterMoves();
  ReadBatchLimits limits = limits_;
  lock.unlock();

  std::optional<common::Result<APIResult>> alone;
  Listing listing;
  bool whole = false;
  std::optional<size_t> counted;
  if (readAhead && !size) {
    // The names tell the collection's size; for reads of names only they are the listing.
    Listing probe = List(collection, {"__name"}, "");
    // An unusable probe counts as the largest possible size, so the whole collection is not listed
    // and the batch is asked for by name.
    size = probe.usable ? probe.count : std::numeric_limits<size_t>::max();
    counted = size;
    if (probe.usable && NamesOnly(attrs)) {
      listing = std::move(probe);
      whole = true;
    }
  }
  // With the default share of 16, a burst of 20 reads allows a collection of up to 320 objects to
  // be listed whole.
  if (!whole && readAhead && *size <= limits.readAheadShare * burst) {
    listing = List(collection, attrs, "");
    whole = true;
    if (listing.usable) counted = listing.count;
  } else if (!whole && names.size() == 1) {
    // One distinct name may stand for several waiters; each gets a copy of this reply, an error
    // included.
    alone = Single(collection, names.front(), attrs);
  } else if (!whole) {
    listing = List(collection, attrs, NamesFilter(collection, names));
  }

  lock.lock();
  if (counted) sizes_[std::string(collection)] = *counted;
  for (Waiter* w : batch) {
    if (alone) {
      w->answer = *alone;
    } else if (listing.usable) {
      w->answer = Answer(listing.entries, w->name, listing.status);
    }
    w->done = true;
  }
  // Comes after the answers, which are read from the entries moved away here. A write in the
  // meantime does not spoil the answers of reads that were already waiting, but the listing must
  // not be kept for later ones.
  if (whole && listing.usable && writes_ == writes && server_.MasterMoves() == moves) {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->entries = std::move(listing.entries);
    snapshot->status = std::move(listing.status);
    snapshot->sent = sent;
    snapshot->writes = writes;
    snapshot->moves = moves;
    lane.snapshot = std::move(snapshot);
  }
  lane.busy = false;
  lane.lastEnd = Clock::now();
  lane.lastBatch = batch.size();
  lane.changed.notify_all();
}

}  // namespace apiclient
