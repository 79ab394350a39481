// Exports of the runtime binding tests' own modules and programs: the stand-in
// runtime modules and the test programs that have the runtime built in export
// the runtime's functions under their C names, as the host's runtime does.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define RUNTIME_TEST_VISIBLE __declspec(dllexport)
#else
#define RUNTIME_TEST_VISIBLE __attribute__((visibility("default")))
#endif
#define RUNTIME_TEST_EXPORT extern "C" RUNTIME_TEST_VISIBLE

// A test program that is the runtime module itself: its DSDisposePtr counts
// the blocks given back to it and keeps the last, so that a test can tell that
// the binding reached the executable. Included by one source of a program.
#if defined(QV_TEST_PROGRAM_IS_RUNTIME)
namespace {
long mainDisposals = 0;
void* mainLastDisposed = nullptr;
}  // namespace

RUNTIME_TEST_EXPORT std::int32_t DSDisposePtr(void* pointer) {
  ++mainDisposals;
  mainLastDisposed = pointer;
  return 0;
}
#endif
