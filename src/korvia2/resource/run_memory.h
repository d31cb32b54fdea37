// What one provider process remembers between the calls of the plan or the
// apply it serves: Terraform starts a process per walk and sends it every
// call of that walk, so what one call did can inform a later one.
#pragma once

#include <chrono>
#include <compare>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace korvia2 {

// An object on the server: its collection and its full name ("services", "web01!ping").
struct ObjectRef {
  std::string collection;
  std::string name;

  auto operator<=>(const ObjectRef&) const = default;
};

class RunMemory {
 public:
  // Planning: a planned destroy or replacement deletes `object`.
  void PlanDeletes(ObjectRef object);
  bool PlannedToDelete(const ObjectRef& object) const;

  // Applying: a cascading delete of `object` is being sent; Settled records
  // whether it deleted the object.
  void CascadeSent(const ObjectRef& object);
  void CascadeSettled(const ObjectRef& object, bool deleted);
  // Whether a cascading delete that this process sent deleted one of
  // `owners`. Waits, up to `limit`, for one still in flight to settle.
  bool CascadeDeletedAny(const std::vector<ObjectRef>& owners, std::chrono::milliseconds limit);

 private:
  enum class Cascade { InFlight, Deleted, NotDeleted };

  mutable std::mutex mu_;
  std::condition_variable settled_;
  std::set<ObjectRef> plannedDeletes_;
  std::map<ObjectRef, Cascade> cascades_;
};

}  // namespace korvia2
