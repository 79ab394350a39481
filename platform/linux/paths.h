// Internal to the Linux layer: paths between the two systems. Drive Z: is the
// Unix root (Z:\tmp\a is /tmp/a), another drive letter X the folder named by
// QV_DRIVE_X; UNC paths do not exist here. Used by the files, modules and
// shell subjects; tests, benchmarks and fuzz targets name their Unix files in
// Windows form with WindowsFormOf too, on Windows as well (Wine keeps the same
// drive Z:), which is why it is defined here and needs nothing of the layer.
#pragma once

#include "platform/win32.h"

#include <string>

namespace qv_platform_internal {

// Where a Windows path lies in the Unix tree, or why it lies nowhere.
struct MappedPath {
  bool ok = false;
  std::string unixPath;
  int error = 0;        // errno for the C runtime
  DWORD winError = 0;   // last error for the Win32 functions
};

// Maps a Windows path (UTF-8 for the narrow form; paths.cpp tells the rules).
MappedPath MapWindowsPath(const std::string& path);
MappedPath MapWindowsPath(const WCHAR* path);

// The Windows form of an absolute Unix path: "Z:", then the path with each
// run of slashes as one backslash. A separator at the end stays ("/tmp/" is
// "Z:\tmp\", "/" is "Z:\"); nothing else is changed.
inline std::string WindowsFormOf(const std::string& unixPath) {
  std::string windows = "Z:";
  windows.reserve(2 + unixPath.size());
  for (char c : unixPath) {
    if (c != '/') {
      windows.push_back(c);
    } else if (windows.back() != '\\') {
      windows.push_back('\\');
    }
  }
  return windows;
}

}  // namespace qv_platform_internal
