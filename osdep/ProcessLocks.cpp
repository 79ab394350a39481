#include "osdep/ProcessLocks.h"

namespace qv::brel::osdep {

// Each lock is a function-local static, so that a static initialiser of
// another source file that runs before this one's still finds it constructed.
// Destruction runs in the reverse order of construction: the time lock goes
// first, the event-log lock last.
Lock& EventLogLock() {
  static Lock lock;
  return lock;
}

Lock& TimeLock() {
  // The event-log lock always exists before the time lock.
  EventLogLock();
  static Lock lock;
  return lock;
}

namespace {

// Creates both locks while the library is loaded, in their order.
struct ProcessLocksAtLoad {
  ProcessLocksAtLoad() {
    EventLogLock();
    TimeLock();
  }
};

const ProcessLocksAtLoad processLocksAtLoad;

}  // namespace

}  // namespace qv::brel::osdep
