// Internal to the Linux layer: where a Windows path lies in the Unix tree, and
// the UTF-8 / UTF-16 conversions of names. Implemented in files.cpp; used by
// the files and modules subjects.
#pragma once

#include "platform/win32.h"

#include <cstddef>
#include <string>

namespace qv_platform_internal {

// Where a Windows path lies in the Unix tree, or why it lies nowhere.
struct MappedPath {
  bool ok = false;
  std::string unixPath;
  int error = 0;        // errno for the C runtime
  DWORD winError = 0;   // last error for the Win32 functions
};

bool WideToUtf8(const WCHAR* text, std::size_t units, std::string& out);
bool Utf8ToWide(const std::string& text, std::u16string& out);
MappedPath MapWindowsPath(const std::string& path);
MappedPath MapWindowsPath(const WCHAR* path);
std::string WindowsFormOf(const std::string& unixPath);

}  // namespace qv_platform_internal
