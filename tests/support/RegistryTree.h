// Windows tests: a key name of the test's own, and removing a registry key
// that a test made, with everything below it.
#pragma once

#if defined(_WIN32)

#include "platform/win32.h"

#include <string>

namespace qv_test {

// A key below HKEY_CURRENT_USER\Software named after the process, new at every
// call, so that no two tests share one.
inline std::string TestKeyName() {
  static int counter = 0;
  return "Software\\QuorvaneTest-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++counter);
}

inline void DeleteRegistryTree(HKEY parent, const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
  for (;;) {
    char child[256];
    DWORD length = sizeof child;
    if (RegEnumKeyExA(key, 0, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    DeleteRegistryTree(key, child);
  }
  RegCloseKey(key);
  RegDeleteKeyA(parent, name.c_str());
}

}  // namespace qv_test

#endif
