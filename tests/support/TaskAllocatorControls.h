// The task allocator as the tests watch it, on both systems: the blocks that
// the program's own code (the support library and the reference host linked
// into the test) holds, the requests it made, and a request made to fail.
//
// On Linux these are the platform layer's controls. On Windows the program's
// imports of CoTaskMemAlloc, CoTaskMemRealloc and CoTaskMemFree are replaced
// (ImportHook) from the first use of any of these functions on; blocks are
// counted from then on, and a free of a block allocated before is not counted.
#pragma once

#include "platform/win32.h"

#if defined(_WIN32)
#include "support/ImportHook.h"

#include <mutex>
#include <unordered_set>
#else
#include "platform/testing.h"
#endif

namespace qv_test {

#if defined(_WIN32)

namespace task_allocator_detail {

class Spy {
 public:
  static Spy& instance() {
    static Spy spy;
    return spy;
  }

  long liveBlocks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<long>(live_.size());
  }
  long requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  void failAt(long n, bool persistent) {
    std::lock_guard<std::mutex> lock(mutex_);
    failAt_ = n;
    persistent_ = persistent;
    requests_ = 0;
  }

 private:
  Spy()
      : alloc_("ole32.dll", "CoTaskMemAlloc", reinterpret_cast<void*>(&Alloc)),
        realloc_("ole32.dll", "CoTaskMemRealloc", reinterpret_cast<void*>(&Realloc)),
        free_("ole32.dll", "CoTaskMemFree", reinterpret_cast<void*>(&Free)) {}

  // Counts a request; true when it is to fail.
  bool request() {
    ++requests_;
    return failAt_ > 0 && (requests_ == failAt_ || (persistent_ && requests_ > failAt_));
  }

  static LPVOID WINAPI Alloc(SIZE_T bytes) {
    Spy& spy = instance();
    std::lock_guard<std::mutex> lock(spy.mutex_);
    if (spy.request()) return nullptr;
    void* block = reinterpret_cast<decltype(&Alloc)>(spy.alloc_.original())(bytes);
    if (block) spy.live_.insert(block);
    return block;
  }
  static LPVOID WINAPI Realloc(LPVOID block, SIZE_T bytes) {
    Spy& spy = instance();
    std::lock_guard<std::mutex> lock(spy.mutex_);
    if (bytes > 0 && spy.request()) return nullptr;
    void* grown = reinterpret_cast<decltype(&Realloc)>(spy.realloc_.original())(block, bytes);
    if (!grown && bytes > 0) return nullptr;  // the old block stays as it was
    // A block from before the watch began is not counted in its new form
    // either, so that the count stays the difference of what was seen.
    const bool counted = !block || spy.live_.erase(block) > 0;
    if (grown && counted) spy.live_.insert(grown);
    return grown;
  }
  static void WINAPI Free(LPVOID block) {
    Spy& spy = instance();
    std::lock_guard<std::mutex> lock(spy.mutex_);
    if (block) spy.live_.erase(block);
    reinterpret_cast<decltype(&Free)>(spy.free_.original())(block);
  }

  std::mutex mutex_;
  std::unordered_set<void*> live_;
  long requests_ = 0;
  long failAt_ = 0;
  bool persistent_ = false;
  ImportHook alloc_;
  ImportHook realloc_;
  ImportHook free_;
};

}  // namespace task_allocator_detail

// Task-allocator blocks that the program's code holds.
inline long LiveTaskBlocks() { return task_allocator_detail::Spy::instance().liveBlocks(); }
// Requests counted since the last FailTaskAllocation.
inline long TaskAllocationRequests() { return task_allocator_detail::Spy::instance().requests(); }
// Makes the n-th request from now on fail (n = 1 is the next one), or with
// `persistent` every one from the n-th on; n = 0 switches it off.
inline void FailTaskAllocation(long n, bool persistent = false) {
  task_allocator_detail::Spy::instance().failAt(n, persistent);
}
inline void ResetTaskAllocatorControls() { FailTaskAllocation(0); }

#else

using qv_platform_testing::FailTaskAllocation;
using qv_platform_testing::LiveTaskBlocks;
using qv_platform_testing::ResetTaskAllocatorControls;
using qv_platform_testing::TaskAllocationRequests;

#endif

}  // namespace qv_test
