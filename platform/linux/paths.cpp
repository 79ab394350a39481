// Windows paths in the Unix tree: drive Z: is the Unix root, another drive
// letter X the folder named by QV_DRIVE_X (a drive without one does not
// exist), a path without a drive lies below the Unix root or, without a
// leading separator, relative to the working folder. Both separators are
// accepted; "." is dropped and ".." takes the previous name away but never
// leaves the drive's root. UNC paths (\\server\share) do not exist, and a
// colon anywhere but after the drive letter names nothing.
#include "platform/linux/paths.h"

#include "platform/linux/text.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv_platform_internal {

namespace {

// The Win32 number for a name that no file system accepts.
constexpr DWORD kErrorInvalidName = 123;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

MappedPath Failure(int error, DWORD winError) {
  MappedPath mapped;
  mapped.error = error;
  mapped.winError = winError;
  return mapped;
}

// The components of a path below a root, with "." dropped and ".." taking
// away the previous component but never going above the root; a trailing
// separator is kept.
std::string NormalisedBelowRoot(const std::string& rest) {
  std::vector<std::string> parts;
  std::string part;
  auto flush = [&]() {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : rest) {
    if (IsSeparator(c)) {
      flush();
    } else {
      part.push_back(c);
    }
  }
  flush();
  std::string joined;
  for (const std::string& p : parts) joined += "/" + p;
  if (joined.empty() || (!rest.empty() && IsSeparator(rest.back()))) joined += "/";
  return joined;
}

// The Unix folder that a drive letter stands for, without a trailing slash
// ("" for the Unix root); false for a drive that does not exist.
bool DriveRoot(char letter, std::string& root) {
  const char upper = static_cast<char>(letter & ~0x20);
  if (upper == 'Z') {
    root.clear();
    return true;
  }
  const std::string variable = std::string("QV_DRIVE_") + upper;
  const char* value = std::getenv(variable.c_str());
  if (!value || !*value) return false;
  root = value;
  while (!root.empty() && root.back() == '/') root.pop_back();
  return true;
}

}  // namespace

MappedPath MapWindowsPath(const std::string& path) {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    return Failure(ENOENT, ERROR_BAD_NETPATH);
  std::string root;
  std::string rest;
  bool belowRoot = true;
  if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') {
    if (!DriveRoot(path[0], root)) return Failure(ENOENT, ERROR_PATH_NOT_FOUND);
    rest = path.substr(2);
  } else if (!path.empty() && IsSeparator(path[0])) {
    rest = path;
  } else {
    belowRoot = false;
    rest = path;
  }
  // A colon anywhere else (a two-letter "drive", a stream name) names nothing.
  if (rest.find(':') != std::string::npos) return Failure(ENOENT, kErrorInvalidName);
  MappedPath mapped;
  mapped.ok = true;
  if (belowRoot) {
    mapped.unixPath = root + NormalisedBelowRoot(rest);
  } else {
    mapped.unixPath = rest;
    for (char& c : mapped.unixPath)
      if (c == '\\') c = '/';
  }
  return mapped;
}

MappedPath MapWindowsPath(const WCHAR* path) {
  if (!path) return Failure(EINVAL, ERROR_INVALID_PARAMETER);
  const std::size_t units = Utf16Length(path);
  if (units == 0) return Failure(ENOENT, ERROR_PATH_NOT_FOUND);
  // A path whose text is not exact UTF-16 (a lone surrogate) names no file.
  std::string utf8;
  if (!Utf16ToUtf8(path, units, utf8)) return Failure(ENOENT, kErrorInvalidName);
  return MapWindowsPath(utf8);
}

}  // namespace qv_platform_internal
