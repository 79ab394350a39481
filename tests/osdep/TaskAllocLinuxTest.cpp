// TaskAlloc, TaskRealloc, TaskFree, DLLAlloced and the IMalloc that the
// library holds, over the Linux layer's task allocator and its controls.
#include "osdep/TaskAlloc.h"

#include "platform/testing.h"
#include "platform/win32.h"
#include "support/TaskBlockCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <type_traits>

namespace {

using qv::brel::DLLAlloced;
using qv::brel::TaskAlloc;
using qv::brel::TaskFree;
using qv::brel::TaskRealloc;
namespace control = qv_platform_testing;

class TaskAllocFaults : public qv_test::TaskBlockCheck {};

TEST_F(TaskAllocFaults, AllocThrowsBadAllocationInsteadOfNull) {
  control::FailTaskAllocation(1);
  try {
    TaskAlloc(16);
    ADD_FAILURE() << "no exception";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
  void* block = TaskAlloc(16);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(live(), 1);
  TaskFree(block);
}

TEST_F(TaskAllocFaults, ReallocThrowsAndKeepsTheBlock) {
  char* block = static_cast<char*>(TaskAlloc(4));
  std::memcpy(block, "abc", 4);
  control::FailTaskAllocation(1);
  EXPECT_THROW(TaskRealloc(block, 64), std::bad_alloc);
  EXPECT_STREQ(block, "abc");
  block = static_cast<char*>(TaskRealloc(block, 64));
  EXPECT_STREQ(block, "abc");
  EXPECT_EQ(live(), 1);
  // Size 0 frees and answers what the allocator answered: null, no throw.
  EXPECT_EQ(TaskRealloc(block, 0), nullptr);
  EXPECT_EQ(live(), 0);
  // A null block is a new allocation.
  void* fresh = TaskRealloc(nullptr, 8);
  EXPECT_NE(fresh, nullptr);
  TaskFree(fresh);
}

TEST_F(TaskAllocFaults, FreeIgnoresNull) {
  const long requests = control::TaskAllocationRequests();
  TaskFree(nullptr);
  EXPECT_EQ(control::TaskAllocationRequests(), requests);
  EXPECT_EQ(live(), 0);
}

struct Derived : DLLAlloced {
  char payload[40];
};

struct Polymorphic : DLLAlloced {
  virtual ~Polymorphic() = default;
  int value = 5;
};

struct MostDerived : Polymorphic {
  ~MostDerived() override { ++destroyed; }
  static int destroyed;
  double extra[4] = {};
};
int MostDerived::destroyed = 0;

TEST_F(TaskAllocFaults, DerivedObjectsLiveInTheTaskAllocator) {
  static_assert(sizeof(DLLAlloced) == 1 && std::is_empty<DLLAlloced>::value, "no fields");
  auto* object = new Derived;
  EXPECT_EQ(live(), 1);
  delete object;
  EXPECT_EQ(live(), 0);

  Polymorphic* base = new MostDerived;
  EXPECT_EQ(live(), 1);
  delete base;  // through the virtual destructor, back to the task allocator
  EXPECT_EQ(MostDerived::destroyed, 1);
  EXPECT_EQ(live(), 0);

  control::FailTaskAllocation(1);
  EXPECT_THROW(new Derived, std::bad_alloc);
}

TEST(TaskAllocatorHold, TheLibraryHoldsOneReference) {
  // The layer's own reference, the library's, and the two taken here.
  IMalloc* malloc = nullptr;
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &malloc), S_OK);
  const ULONG count = malloc->AddRef();
  EXPECT_EQ(count, 4u);
  malloc->Release();
  malloc->Release();
}

}  // namespace
