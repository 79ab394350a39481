// A mutual-exclusion lock over a critical section, and its scope guard.
#pragma once

#include "platform/win32.h"

namespace qv::brel::osdep {

// Owns a CRITICAL_SECTION allocated from the ordinary heap. Recursive for the
// thread that holds it, as critical sections are. Taken for a scope only
// through LockGuard, so that an exception leaving the scope releases it.
class Lock {
 public:
  // Throws std::bad_alloc when the section cannot be allocated.
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void enter();
  void leave();

 private:
  CRITICAL_SECTION* section_;
};

// Enters the lock on construction and leaves it on destruction.
class LockGuard {
 public:
  explicit LockGuard(Lock& lock);
  ~LockGuard();
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Lock* lock_;
};

}  // namespace qv::brel::osdep
