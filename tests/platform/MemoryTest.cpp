// The task allocator of the Linux layer and its test controls.
#include "platform/win32.h"
#include "platform/testing.h"
#include "support/TaskBlockCheck.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

namespace control = qv_platform_testing;

class TaskAllocator : public qv_test::TaskBlockCheck {};

TEST_F(TaskAllocator, BlocksAreCounted) {
  void* a = CoTaskMemAlloc(10);
  void* b = CoTaskMemAlloc(0);  // a valid, zero-length block
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(live(), 2);
  CoTaskMemFree(a);
  CoTaskMemFree(b);
  CoTaskMemFree(nullptr);
  EXPECT_EQ(live(), 0);
}

TEST_F(TaskAllocator, ReallocKeepsTheContent) {
  char* block = static_cast<char*>(CoTaskMemAlloc(4));
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(CoTaskMemRealloc(block, 4000));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  EXPECT_EQ(live(), 1);
  // A null block is allocated; size 0 frees and answers null.
  void* fresh = CoTaskMemRealloc(nullptr, 8);
  EXPECT_EQ(live(), 2);
  EXPECT_EQ(CoTaskMemRealloc(fresh, 0), nullptr);
  EXPECT_EQ(live(), 1);
  CoTaskMemFree(block);
}

// The byte count follows every allocation, growth, shrinking and free, at
// least at the size asked for, and returns to where it was.
TEST_F(TaskAllocator, BytesFollowTheBlocks) {
  const long before = control::LiveTaskBytes();
  char* block = static_cast<char*>(CoTaskMemAlloc(100));
  ASSERT_NE(block, nullptr);
  EXPECT_GE(control::LiveTaskBytes() - before, 100);
  struct Step {
    std::size_t size;
  };
  for (const Step& step : {Step{5000}, Step{20}, Step{300000}, Step{1}}) {
    SCOPED_TRACE(step.size);
    block = static_cast<char*>(CoTaskMemRealloc(block, step.size));
    ASSERT_NE(block, nullptr);
    const long held = control::LiveTaskBytes() - before;
    EXPECT_GE(held, static_cast<long>(step.size));
    EXPECT_LT(held, static_cast<long>(step.size) + 4096 + 64);
  }
  // A refused growth leaves the count with the old block.
  const long held = control::LiveTaskBytes();
  control::FailTaskReallocAbove(1000);
  EXPECT_EQ(CoTaskMemRealloc(block, 2000), nullptr);
  EXPECT_EQ(control::LiveTaskBytes(), held);
  CoTaskMemFree(block);
  EXPECT_EQ(control::LiveTaskBytes(), before);
  // Freed through a size-0 reallocation as well.
  void* other = CoTaskMemAlloc(64);
  EXPECT_EQ(CoTaskMemRealloc(other, 0), nullptr);
  EXPECT_EQ(control::LiveTaskBytes(), before);
}

TEST_F(TaskAllocator, NthRequestFailsOnce) {
  control::FailTaskAllocation(2);
  void* first = CoTaskMemAlloc(8);
  void* second = CoTaskMemAlloc(8);
  void* third = CoTaskMemAlloc(8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(control::TaskAllocationRequests(), 3);
  EXPECT_EQ(live(), 2);
  CoTaskMemFree(first);
  CoTaskMemFree(third);
}

TEST_F(TaskAllocator, PersistentFailureAndReallocLeavesTheBlock) {
  char* block = static_cast<char*>(CoTaskMemAlloc(4));
  std::memcpy(block, "xyz", 4);
  control::FailTaskAllocation(1, true);
  EXPECT_EQ(CoTaskMemAlloc(1), nullptr);
  EXPECT_EQ(CoTaskMemRealloc(block, 100), nullptr);
  EXPECT_EQ(CoTaskMemRealloc(block, 2), nullptr) << "a shrinking request counts too";
  EXPECT_STREQ(block, "xyz");
  // A free is never refused.
  EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);
  EXPECT_EQ(control::TaskAllocationRequests(), 3);
  control::FailTaskAllocation(0);
  EXPECT_EQ(live(), 0);
}

TEST_F(TaskAllocator, ReallocAboveALimitFails) {
  void* block = CoTaskMemAlloc(4);
  control::FailTaskReallocAbove(16);
  EXPECT_EQ(CoTaskMemRealloc(block, 17), nullptr);
  void* grown = CoTaskMemRealloc(block, 16);
  ASSERT_NE(grown, nullptr);
  // Allocations are not limited.
  void* big = CoTaskMemAlloc(1000);
  EXPECT_NE(big, nullptr);
  control::FailTaskReallocAbove(0);
  void* bigger = CoTaskMemRealloc(grown, 1000);
  EXPECT_NE(bigger, nullptr);
  CoTaskMemFree(bigger);
  CoTaskMemFree(big);
}

// Runs body(i) on `threads` threads at once and waits for all of them to end.
template <class Body>
void OnThreads(int threads, Body body) {
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) running.emplace_back(body, i);
  for (std::thread& thread : running) thread.join();
}

// The counts hold for blocks made, grown and freed on other threads, also
// after those threads have ended, and for blocks that move between threads.
TEST_F(TaskAllocator, CountsSpanThreads) {
  constexpr int kThreads = 8;
  constexpr int kEach = 100;
  const long bytesBefore = control::LiveTaskBytes();
  std::vector<void*> blocks(kThreads * kEach);
  OnThreads(kThreads, [&blocks](int t) {
    for (int i = 0; i < kEach; ++i) {
      void* block = CoTaskMemAlloc(8);
      block = CoTaskMemRealloc(block, 100);  // grown on the thread that made it
      blocks[static_cast<std::size_t>(t * kEach + i)] = block;
    }
  });
  EXPECT_EQ(live(), kThreads * kEach) << "blocks of ended threads";
  EXPECT_GE(control::LiveTaskBytes() - bytesBefore, 100L * kThreads * kEach);
  // Half freed here, half on other threads than the ones that made them, each
  // after growing it once more.
  for (std::size_t i = 0; i < blocks.size(); i += 2) CoTaskMemFree(blocks[i]);
  OnThreads(kThreads, [&blocks](int t) {
    for (int i = 1; i < kEach; i += 2) {
      void*& block = blocks[static_cast<std::size_t>(((t + 1) % kThreads) * kEach + i)];
      block = CoTaskMemRealloc(block, 300);
      CoTaskMemFree(block);
    }
  });
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(control::LiveTaskBytes(), bytesBefore);
  // A block made here and freed on a thread that ends.
  void* block = CoTaskMemAlloc(40);
  EXPECT_EQ(live(), 1);
  std::thread([block] { CoTaskMemFree(block); }).join();
  EXPECT_EQ(live(), 0);
  EXPECT_EQ(control::LiveTaskBytes(), bytesBefore);
}

// Requests of every thread are counted, and the n-th request of the process
// fails whichever thread makes it, also when many make requests at once.
TEST_F(TaskAllocator, RequestsOfEveryThread) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  struct Case {
    long failAt;
    bool persistent;
    long failures;  // of the kThreads * kEach * 2 requests
  };
  const Case cases[] = {
      {0, false, 0},
      {1, false, 1},
      {777, false, 1},
      {kThreads * kEach * 2, false, 1},
      {kThreads * kEach * 2 + 1, false, 0},
      {kThreads * kEach * 2 - 9, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failAt);
    control::FailTaskAllocation(c.failAt, c.persistent);
    std::atomic<long> failures{0};
    OnThreads(kThreads, [&failures](int) {
      for (int i = 0; i < kEach; ++i) {
        void* block = CoTaskMemAlloc(16);
        if (!block) ++failures;
        void* grown = block ? CoTaskMemRealloc(block, 32) : CoTaskMemAlloc(32);
        if (!grown) ++failures;
        CoTaskMemFree(grown ? grown : block);
      }
    });
    EXPECT_EQ(control::TaskAllocationRequests(), kThreads * kEach * 2);
    EXPECT_EQ(failures.load(), c.failures);
    control::FailTaskAllocation(0);
    EXPECT_EQ(live(), 0);
  }
}

// A child of fork counts on, also when the parent's threads were starting,
// ending and reading the counts (each of which takes the counts' lock) as it
// forked.
TEST_F(TaskAllocator, CountsInAForkedChild) {
  std::atomic<bool> stop{false};
  std::thread busy([&stop] {
    while (!stop) std::thread([] { CoTaskMemFree(CoTaskMemAlloc(24)); }).join();
  });
  std::thread reading([&stop] {
    while (!stop) control::LiveTaskBlocks();
  });
  void* held = nullptr;
  std::thread([&held] { held = CoTaskMemAlloc(10); }).join();
  for (int round = 0; round < 20; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(10);  // a lock left taken would hang the child
      const long before = control::LiveTaskBlocks();
      void* block = CoTaskMemAlloc(5);
      const bool counted = control::LiveTaskBlocks() == before + 1 && before >= 1;
      CoTaskMemFree(block);
      _exit(counted && control::LiveTaskBlocks() == before ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
  }
  stop = true;
  busy.join();
  reading.join();
  CoTaskMemFree(held);
  EXPECT_EQ(live(), 0);
}

TEST_F(TaskAllocator, ProcessMallocIsShared) {
  IMalloc* first = nullptr;
  IMalloc* second = nullptr;
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &first), S_OK);
  ASSERT_EQ(CoGetMalloc(MEMCTX_TASK, &second), S_OK);
  EXPECT_EQ(first, second);
  // Its blocks are task blocks.
  void* block = first->Alloc(12);
  EXPECT_EQ(live(), 1);
  CoTaskMemFree(block);
  block = CoTaskMemAlloc(3);
  second->Free(block);
  EXPECT_EQ(live(), 0);
  const ULONG count = first->AddRef();
  EXPECT_EQ(first->Release(), count - 1);
  first->Release();
  second->Release();

  IMalloc* other = reinterpret_cast<IMalloc*>(static_cast<std::uintptr_t>(1));
  EXPECT_EQ(CoGetMalloc(2, &other), E_INVALIDARG);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(CoGetMalloc(MEMCTX_TASK, nullptr), E_INVALIDARG);
}

}  // namespace
