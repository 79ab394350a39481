// Release assertions: report, in a shipped build and without stopping the
// program, a condition that the caller treats as impossible.
//
// What happens is decided at every call by the machine-wide registry key
// HKEY_LOCAL_MACHINE\Software\Quorvane\Common\Brel Shared:
//   "ShowReleaseAsserts" (DWORD)        0 or missing: nothing; 1: a message box
//                                        on a worker thread, the caller waits;
//                                        2: one row in the process's event log;
//                                        anything else: nothing.
//   "ReleaseAssertLogFileSize" (DWORD)  rows of the event log (mode 2 only);
//                                        1000 when missing. The first logged
//                                        assertion of a process fixes the size.
#pragma once

#include "platform/win32.h"

#include <cstdint>

namespace qv::brel::osdep {

// Reports a failed condition. expression is accepted and not used; message says
// what went wrong; file and line name the caller's source position. Callable
// from any thread; never throws.
void ReleaseAssert(const char* expression, const char* message, const char* file,
                   std::int32_t line) noexcept;

// MessageBoxA(owner, text, caption, flags) run on a thread of its own; the
// caller waits for it without a time limit and gets its result. 0, with no box
// shown, when the thread cannot be started.
int MessageBoxOnThread(HWND owner, const char* text, const char* caption, UINT flags);

// Appends the assertion to the process's event log, whose file is named after
// executablePath; rows sizes the log when this call creates it. Serialised by
// the event-log lock; never throws.
void LogReleaseAssert(const char* message, const char* executablePath, const char* file,
                      std::int32_t line, std::uint32_t rows) noexcept;

}  // namespace qv::brel::osdep
