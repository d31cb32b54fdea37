// What a provider process remembers between calls: planned deletes, and the
// cascading deletes it sent, which a later delete may wait for.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "korvia2/resource/run_memory.h"

namespace korvia2 {
namespace {

using std::chrono::milliseconds;

TEST(RunMemory, RemembersThePlannedDeletes) {
  RunMemory memory;
  memory.PlanDeletes({"hosts", "web01"});
  EXPECT_TRUE(memory.PlannedToDelete({"hosts", "web01"}));
  EXPECT_FALSE(memory.PlannedToDelete({"hosts", "web02"}));
  EXPECT_FALSE(memory.PlannedToDelete({"services", "web01"}));
}

TEST(RunMemory, TellsWhetherItsOwnCascadeDeletedAnOwner) {
  RunMemory memory;
  const ObjectRef host{"hosts", "web01"}, other{"hosts", "db1"};
  EXPECT_FALSE(memory.CascadeDeletedAny({host}, milliseconds(0)));

  memory.CascadeSent(other);
  memory.CascadeSettled(other, false);
  EXPECT_FALSE(memory.CascadeDeletedAny({host, other}, milliseconds(0)));

  memory.CascadeSent(host);
  memory.CascadeSettled(host, true);
  EXPECT_TRUE(memory.CascadeDeletedAny({other, host}, milliseconds(0)));
  EXPECT_FALSE(memory.CascadeDeletedAny({}, milliseconds(0)));
}

// A delete answered 404 while its owner's cascading delete is still in
// flight waits for that one's outcome.
TEST(RunMemory, WaitsForACascadeInFlight) {
  for (bool deleted : {true, false}) {
    SCOPED_TRACE(deleted);
    RunMemory memory;
    const ObjectRef host{"hosts", "web01"};
    memory.CascadeSent(host);
    std::thread settle([&] {
      std::this_thread::sleep_for(milliseconds(50));
      memory.CascadeSettled(host, deleted);
    });
    EXPECT_EQ(memory.CascadeDeletedAny({host}, std::chrono::minutes(1)), deleted);
    settle.join();
  }
  // One that never settles counts as not deleted once the limit passed.
  RunMemory memory;
  memory.CascadeSent({"hosts", "web01"});
  EXPECT_FALSE(memory.CascadeDeletedAny({{"hosts", "web01"}}, milliseconds(20)));
}

}  // namespace
}  // namespace korvia2
