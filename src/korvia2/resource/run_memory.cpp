/*
 * Keeps planned deletes and the state of cascading deletes under one mutex, so concurrent calls
 * can share them. A cascade has to be marked as sent before anyone asks about it, because an
 * unrecorded owner counts as not deleted and is not waited for.
 */
#include "korvia2/resource/run_memory.h"

#include <algorithm>
#include <utility>

namespace korvia2 {

void RunMemory::PlanDeletes(ObjectRef object) {
  std::lock_guard<std::mutex> lock(mu_);
  plannedDeletes_.insert(std::move(object));
}

bool RunMemory::PlannedToDelete(const ObjectRef& object) const {
  std::lock_guard<std::mutex> lock(mu_);
  return plannedDeletes_.count(object) != 0;
}

void RunMemory::CascadeSent(const ObjectRef& object) {
  std::lock_guard<std::mutex> lock(mu_);
  cascades_[object] = Cascade::InFlight;
}

void RunMemory::CascadeSettled(const ObjectRef& object, bool deleted) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    cascades_[object] = deleted ? Cascade::Deleted : Cascade::NotDeleted;
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once.
  settled_.notify_all();
}

bool RunMemory::CascadeDeletedAny(const std::vector<ObjectRef>& owners,
                                  std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mu_);
  auto state = [&](const ObjectRef& o) {
    auto it = cascades_.find(o);
    return it == cascades_.end() ? Cascade::NotDeleted : it->second;
  };
  auto deleted = [&] {
    return std::any_of(owners.begin(), owners.end(),
                       [&](const ObjectRef& o) { return state(o) == Cascade::Deleted; });
  };
  auto inFlight = [&] {
    return std::any_of(owners.begin(), owners.end(),
                       [&](const ObjectRef& o) { return state(o) == Cascade::InFlight; });
  };
  // Ends early once one owner is deleted, even with others in flight. At the limit, a cascade
  // still in flight counts as not deleted.
  settled_.wait_for(lock, limit, [&] { return deleted() || !inFlight(); });
  return deleted();
}

}  // namespace korvia2
