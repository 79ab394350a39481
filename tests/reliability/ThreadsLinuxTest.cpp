// Threads, for ThreadSanitizer (preset "tsan", tests labelled tsan) and the
// ordinary builds alike: release assertions in mode 2 from 16 threads at once,
// addRef and release of one page from many threads, and the first call of
// DSDisposePtr from several threads at once, which binds the runtime function
// on each of them.
#include "support/EventLogChecker.h"
#include "support/ReleaseAssertSettings.h"

#include "osdep/ReleaseAssert.h"
#include "platform/testing.h"
#include "runtime/RuntimeBinding.h"
#include "variable/dialog/GetInterface.h"
#include "variable/dialog/Page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

// The host runtime's function, exported by this program (built with its
// symbols exported), which the binding finds through SetWBRTModule.
std::atomic<int> gDisposeCalls{0};
extern "C" __attribute__((visibility("default"))) std::int32_t DSDisposePtr(void* pointer) {
  gDisposeCalls.fetch_add(1);
  return pointer ? 0 : -1;
}

namespace {

namespace check = eventlog_check;

// Starts count threads that wait for each other and then run body(index) at
// the same moment.
template <class Body>
void RunTogether(int count, Body body) {
  std::atomic<int> waiting{count};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      body(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

TEST(Threads, ReleaseAssertionsInMode2From16Threads) {
  constexpr int kThreads = 16;
  constexpr int kEach = 40;
  eventlog_test::SettingsFolder settings;
  settings.writeRegistry(eventlog_test::SettingsRegistry({eventlog_test::ModeLine(2), eventlog_test::SizeLine(1000)}));
  RunTogether(kThreads, [](int thread) {
    for (int n = 1; n <= kEach; ++n) {
      const std::string message = "thread " + std::to_string(thread) + " assertion " + std::to_string(n);
      qv::brel::osdep::ReleaseAssert("false", message.c_str(), "threads.cpp", thread * 1000 + n);
    }
  });
  check::Log log;
  ASSERT_EQ(check::Check(eventlog_test::ReadBytes(settings.logFile()), &log), "");
  EXPECT_EQ(log.capacity, 1000u);
  EXPECT_EQ(log.count, static_cast<std::uint32_t>(kThreads * kEach)) << "entries lost";
  // Every thread's entries appear in the order it raised them, whole.
  std::map<int, int> lastOf;
  for (const check::Row& row : check::OldestFirst(log)) {
    int thread = -1, n = -1;
    ASSERT_EQ(std::sscanf(row.description.c_str(), "thread %d assertion %d", &thread, &n), 2) << row.description;
    EXPECT_EQ(row.line, std::to_string(thread * 1000 + n)) << "a row of mixed entries";
    EXPECT_GT(n, lastOf[thread]) << "thread " << thread << " out of order";
    lastOf[thread] = n;
  }
  for (int thread = 0; thread < kThreads; ++thread) EXPECT_EQ(lastOf[thread], kEach) << "thread " << thread;
  std::printf("[figures] threads: %d threads raised %d release assertions in mode 2\n", kThreads,
              kThreads * kEach);
}

TEST(Threads, PageReferencesFromManyThreads) {
  constexpr int kThreads = 16;
  constexpr int kPairs = 20000;
  const long live = qv_platform_testing::LiveTaskBlocks();
  auto* page = static_cast<qv::variable::dialog::QtPage*>(GetInterface(QV_W("qv.variable.dialog.Page")));
  ASSERT_NE(page, nullptr);
  page->addRef();  // the host's reference
  RunTogether(kThreads, [page](int) {
    for (int i = 0; i < kPairs; ++i) {
      page->addRef();
      page->release();
    }
  });
  // Each thread also takes a reference and the last one to give it back,
  // after the host's, ends the page.
  RunTogether(kThreads, [page](int) { page->addRef(); });
  page->release();
  RunTogether(kThreads, [page](int) { page->release(); });
  EXPECT_EQ(qv_platform_testing::LiveTaskBlocks(), live) << "the page was not freed exactly once";
  std::printf("[figures] threads: %d threads made %d addRef/release pairs on one page\n", kThreads,
              kThreads * kPairs);
}

TEST(Threads, FirstCallOfDSDisposePtrFromSeveralThreads) {
  constexpr int kThreads = 8;
  SetWBRTModule(GetModuleHandleA(nullptr));
  int blocks[kThreads];
  RunTogether(kThreads, [&blocks](int i) { EXPECT_EQ(qv::runtime::DSDisposePtr(&blocks[i]), 0); });
  EXPECT_EQ(gDisposeCalls.load(), kThreads);
  EXPECT_EQ(qv::runtime::DSDisposePtr(nullptr), -1) << "later calls pass on to the same function";
  std::printf("[figures] threads: %d threads made the first call of DSDisposePtr at once\n", kThreads);
}

}  // namespace
