#include "osdep/Lock.h"

#include "osdep/ProcessLocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using qv::brel::osdep::EventLogLock;
using qv::brel::osdep::Lock;
using qv::brel::osdep::LockGuard;
using qv::brel::osdep::TimeLock;

// A thread that takes the lock through a guard and says when it holds it.
class Contender {
 public:
  explicit Contender(Lock& lock)
      : thread_([this, &lock] {
          LockGuard guard(lock);
          entered_ = true;
        }) {}
  ~Contender() {
    if (thread_.joinable()) thread_.join();
  }
  // Whether the thread got in within a grace period that is ample for an
  // uncontended lock; used only to show that it did not.
  bool enteredWhileHeld() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return entered_;
  }
  bool enteredAfterRelease() {
    thread_.join();
    return entered_;
  }

 private:
  std::atomic<bool> entered_{false};
  std::thread thread_;
};

TEST(Lock, GuardExcludesOtherThreadsUntilItsScopeEnds) {
  Lock lock;
  std::unique_ptr<Contender> contender;
  {
    LockGuard guard(lock);
    contender = std::make_unique<Contender>(lock);
    EXPECT_FALSE(contender->enteredWhileHeld());
  }
  EXPECT_TRUE(contender->enteredAfterRelease());
}

TEST(Lock, IsRecursiveForItsHolderAndFreeOnlyAfterTheOutermostGuard) {
  Lock lock;
  std::unique_ptr<Contender> contender;
  {
    LockGuard outer(lock);
    {
      LockGuard inner(lock);  // would deadlock if not recursive
      contender = std::make_unique<Contender>(lock);
    }
    EXPECT_FALSE(contender->enteredWhileHeld());
  }
  EXPECT_TRUE(contender->enteredAfterRelease());
}

TEST(Lock, ScopeLeftByAnExceptionReleasesTheLock) {
  Lock lock;
  try {
    LockGuard guard(lock);
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  Contender contender(lock);
  EXPECT_TRUE(contender.enteredAfterRelease());
}

TEST(Lock, NestedGuardsOnTwoLocksBothReleaseWhenUnwound) {
  Lock first;
  Lock second;
  try {
    LockGuard a(first);
    LockGuard b(second);
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  Contender onFirst(first);
  Contender onSecond(second);
  EXPECT_TRUE(onFirst.enteredAfterRelease());
  EXPECT_TRUE(onSecond.enteredAfterRelease());
}

TEST(Lock, SerialisesConcurrentUpdates) {
  Lock lock;
  long counter = 0;  // plain on purpose: only the lock protects it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        LockGuard guard(lock);
        counter = counter + 1;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
}

TEST(ProcessLocks, AreTwoDistinctLocksThatStayTheSame) {
  Lock& eventLog = EventLogLock();
  Lock& time = TimeLock();
  EXPECT_NE(&eventLog, &time);
  EXPECT_EQ(&EventLogLock(), &eventLog);
  EXPECT_EQ(&TimeLock(), &time);
}

TEST(ProcessLocks, TakenInTheirOrderFromManyThreadsNeverDeadlock) {
  std::vector<std::thread> threads;
  std::atomic<int> done{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        LockGuard eventLog(EventLogLock());
        LockGuard time(TimeLock());
      }
      ++done;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(done.load(), 4);
}

// A static object of another source file that takes the time lock while it is
// constructed and both locks while it is destroyed: asking for the time lock
// makes the event-log lock first, so both outlive the object. (A lock
// destroyed too early shows as a use after free under the sanitizer.)
struct UsesProcessLocksAroundMain {
  UsesProcessLocksAroundMain() { LockGuard time(TimeLock()); }
  ~UsesProcessLocksAroundMain() {
    LockGuard eventLog(EventLogLock());
    LockGuard time(TimeLock());
  }
};
const UsesProcessLocksAroundMain usesProcessLocksAroundMain;

}  // namespace
