// Fault controls of the C-runtime file layer, for reliability tests: the n-th
// call of a kind fails, once (transient) or from then on (persistent).
#pragma once

namespace qv_platform_testing {

// Open: _wopen and CreateFileW. Lock: LockFileEx. Replace: ReplaceFileW (whose
// path is the replaced file's).
enum class FileCall { Open, Read, Write, Seek, Lock, Replace };

// Makes the n-th call of the kind from now on (n = 1 is the next one) fail
// with -1 (FALSE, INVALID_HANDLE_VALUE) and errno `error` (the last error
// that it stands for), without touching the file. With pathContains, only
// calls on descriptors whose path (as given, or its Unix form) contains that
// text are counted and failed (for Open and Replace: the path itself). With
// persistent, every counted call from the n-th on fails. n = 0 switches the
// kind's control off. Each kind has its own control and count.
void FailFileCall(FileCall kind, long n, bool persistent = false,
                  const char* pathContains = nullptr, int error = 5 /* EIO */);

// Calls of the kind counted (matching the filter) since its last FailFileCall.
long FileCallCount(FileCall kind);

// Switches every control of this header off and clears the counts.
void ResetFileControls();

}  // namespace qv_platform_testing
