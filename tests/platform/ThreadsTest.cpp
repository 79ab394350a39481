// Interlocked operations, critical sections and C-runtime threads of the Linux
// layer.
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(Interlocked, ReturnTheNewOrOldValue) {
  LONG volatile value = 0;
  EXPECT_EQ(InterlockedIncrement(&value), 1);
  EXPECT_EQ(InterlockedIncrement(&value), 2);
  EXPECT_EQ(InterlockedDecrement(&value), 1);
  EXPECT_EQ(InterlockedDecrement(&value), 0);
  EXPECT_EQ(InterlockedDecrement(&value), -1);
  EXPECT_EQ(InterlockedExchange(&value, 42), -1);
  EXPECT_EQ(value, 42);
  // Compare-exchange answers the value before; it stores only on a match.
  EXPECT_EQ(InterlockedCompareExchange(&value, 7, 41), 42);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(InterlockedCompareExchange(&value, 7, 42), 42);
  EXPECT_EQ(value, 7);

  LONG volatile top = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&top), static_cast<LONG>(0x80000000u)) << "wraps around";

  int a = 1;
  int b = 2;
  void* volatile pointer = &a;
  EXPECT_EQ(InterlockedExchangePointer(&pointer, &b), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &a, &a), &b);
  EXPECT_EQ(pointer, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &a, &b), &b);
  EXPECT_EQ(pointer, &a);
}

struct Shared {
  LONG volatile count = 0;
  CRITICAL_SECTION section;
  long guarded = 0;  // changed only inside the section
  std::atomic<int> zeroes{0};
  std::atomic<int> doneCounting{0};  // threads whose increments are all made
};

constexpr int kThreads = 8;
constexpr int kRounds = 20000;

unsigned __stdcall CountUpAndDown(void* argument) {
  auto* shared = static_cast<Shared*>(argument);
  for (int i = 0; i < kRounds; ++i) {
    InterlockedIncrement(&shared->count);
    EnterCriticalSection(&shared->section);
    EnterCriticalSection(&shared->section);  // recursive on the same thread
    const long seen = shared->guarded;
    shared->guarded = seen + 1;
    LeaveCriticalSection(&shared->section);
    LeaveCriticalSection(&shared->section);
  }
  // Every increment comes before any decrement; otherwise a thread that starts
  // late lets the count reach 0 more than once, legitimately.
  ++shared->doneCounting;
  while (shared->doneCounting.load() < kThreads) Sleep(0);
  for (int i = 0; i < kRounds; ++i)
    if (InterlockedDecrement(&shared->count) == 0) ++shared->zeroes;
  return 7;
}

TEST(Threads, ManyThreadsCountExactly) {
  Shared shared;
  InitializeCriticalSection(&shared.section);
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) {
    const UINT_PTR handle = _beginthreadex(nullptr, 0, CountUpAndDown, &shared, 0, nullptr);
    ASSERT_NE(handle, 0u);
    threads.push_back(reinterpret_cast<HANDLE>(handle));
  }
  for (HANDLE thread : threads) {
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(thread));
  }
  EXPECT_EQ(shared.count, 0);
  EXPECT_EQ(shared.zeroes.load(), 1) << "exactly one decrement reaches 0";
  EXPECT_EQ(shared.guarded, static_cast<long>(kThreads) * kRounds);
  DeleteCriticalSection(&shared.section);
}

struct Gate {
  std::atomic<bool> open{false};
  std::atomic<bool> started{false};
};

unsigned __stdcall WaitAtTheGate(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  gate->started = true;
  while (!gate->open) Sleep(1);
  return 99;
}

TEST(Threads, WaitTimesOutWhileTheThreadRuns) {
  Gate gate;
  unsigned id = 0;
  const UINT_PTR raw = _beginthreadex(nullptr, 0, WaitAtTheGate, &gate, 0, &id);
  ASSERT_NE(raw, 0u);
  EXPECT_NE(id, 0u);
  HANDLE thread = reinterpret_cast<HANDLE>(raw);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  gate.open = true;
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "a finished thread stays signalled";
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 99u);
  EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, HandleClosedBeforeTheThreadEnds) {
  // The thread keeps its own reference: closing first is safe. The gate
  // outlives the thread, which may still be finishing when the test ends.
  static Gate gate;
  const UINT_PTR raw = _beginthreadex(nullptr, 0, WaitAtTheGate, &gate, 0, nullptr);
  ASSERT_NE(raw, 0u);
  EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(raw)));
  while (!gate.started) Sleep(1);
  gate.open = true;
}

TEST(Threads, RefusedCalls) {
  SetLastError(0xdeadbeef);
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(nullptr, &code));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
}

unsigned __stdcall ReportThreadId(void* argument) {
  *static_cast<DWORD*>(argument) = GetCurrentThreadId();
  return 0;
}

TEST(Threads, ThreadIdsDiffer) {
  DWORD other = 0;
  HANDLE thread =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReportThreadId, &other, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_NE(other, 0u);
  EXPECT_NE(other, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

}  // namespace
