// Whether the tests run under Wine rather than on Windows itself.
//
// A test stays true to Windows' documented behaviour. Where Wine departs from
// it, the test marks that one case for Wine only, with the reason beside it:
//
//   if (qv_test::RunningUnderWine()) {
//     // Wine words this text differently from Windows.
//     EXPECT_FALSE(text.empty());
//   } else {
//     EXPECT_EQ(text, "The system cannot find the file specified.\r\n");
//   }
#pragma once

#include "platform/win32.h"

namespace qv_test {

// The version of Wine the tests run under, or null on Windows itself and on
// Linux. Wine's ntdll exports wine_get_version; Windows' ntdll does not. The
// thread's last error is left as it was, so that a test may ask between
// SetLastError and the call it checks.
inline const char* WineVersion() {
#if defined(_WIN32)
  static const char* const version = [] {
    const DWORD saved = GetLastError();
    const char* answer = nullptr;
    if (HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
      typedef const char*(__cdecl * VersionFunction)();
      if (FARPROC function = GetProcAddress(ntdll, "wine_get_version"))
        answer = reinterpret_cast<VersionFunction>(reinterpret_cast<void*>(function))();
    }
    SetLastError(saved);
    return answer;
  }();
  return version;
#else
  return nullptr;
#endif
}

inline bool RunningUnderWine() { return WineVersion() != nullptr; }

}  // namespace qv_test
