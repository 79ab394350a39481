// The two process-wide locks of the library.
//
// Both exist from the library's load to its unload: they are constructed
// during static initialisation, the event-log lock first and then the time
// lock, and destroyed in the reverse order at unload. Either may also be asked
// for from another static initialiser that runs earlier; it is then created on
// that first request, still in the same order. When both are held, the
// event-log lock is taken first.
#pragma once

#include "osdep/Lock.h"

namespace qv::brel::osdep {

// Serialises the process's internal event log.
Lock& EventLogLock();

// Serialises reading the clock and the C runtime's local-time conversion.
Lock& TimeLock();

}  // namespace qv::brel::osdep
