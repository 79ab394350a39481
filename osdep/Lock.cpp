#include "osdep/Lock.h"

namespace qv::brel::osdep {

Lock::Lock() : section_(new CRITICAL_SECTION) { InitializeCriticalSection(section_); }

Lock::~Lock() {
  DeleteCriticalSection(section_);
  delete section_;
}

void Lock::enter() { EnterCriticalSection(section_); }

void Lock::leave() { LeaveCriticalSection(section_); }

LockGuard::LockGuard(Lock& lock) : lock_(&lock) { lock_->enter(); }

LockGuard::~LockGuard() { lock_->leave(); }

}  // namespace qv::brel::osdep
