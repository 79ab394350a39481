// A stand-in for the host's runtime module, built as several shared objects
// (libwbrt.so, libwbffrt.so and others) from this one source. Each counts the
// blocks given back to it through DSDisposePtr, so that a test can tell which
// module the binding reached. Built without QV_FAKE_DISPOSE it lacks the
// function, as a module that is not the runtime does.
#include "RuntimeExports.h"

namespace {
long disposals = 0;
void* lastDisposed = nullptr;
}  // namespace

#if defined(QV_FAKE_DISPOSE)
// Answers a number of its own, so that a test sees the result pass through.
RUNTIME_TEST_EXPORT std::int32_t DSDisposePtr(void* pointer) {
  ++disposals;
  lastDisposed = pointer;
  return 0x5150;
}
#endif

RUNTIME_TEST_EXPORT const char* FakeRuntimeName() { return QV_FAKE_NAME; }
RUNTIME_TEST_EXPORT long FakeRuntimeDisposals() { return disposals; }
RUNTIME_TEST_EXPORT void* FakeRuntimeLastDisposed() { return lastDisposed; }
