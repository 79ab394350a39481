#include "osdep/path.h"

#include "osdep/Exception.h"
#include "platform/win32.h"

#include <cerrno>
#include <vector>

namespace qv::brel::osdep {

namespace {

const char kSourceFile[] = "osdep\\path";

// Upper, lower and other letters, as the C runtime classes them.
constexpr unsigned short kLetterClasses = 0x103;

bool IsLetter(WCHAR c) { return c != 0 && qv_ms_iswctype(c, kLetterClasses) != 0; }

// The number of units of a drive prefix (one or two letters and a colon) at
// the start of p, or 0 when p does not start with one.
std::size_t DrivePrefixLength(const WCHAR* p) {
  if (!IsLetter(p[0])) return 0;
  if (p[1] == u':') return 2;
  if (IsLetter(p[1]) && p[2] == u':') return 3;
  return 0;
}

bool IsUncPath(const WCHAR* p) { return p[0] == u'\\' && p[1] == u'\\'; }

bool IsExistingFolder(const WCHAR* p) {
  const DWORD attributes = GetFileAttributesW(p);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The index in a UNC folder part of the backslash that ends its share name
// (\\server\share\): the server and the share are the root of the path,
// which, like a drive, is never created. When the path names no share, all of
// it is root: its length.
std::size_t UncRootEnd(const std::vector<WCHAR>& folderPart, std::size_t length) {
  std::size_t seen = 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (folderPart[i] == u'\\' && ++seen == 2) return i;
  }
  return length;
}

}  // namespace

WString JoinPath(const WString& folder, const WString& name) {
  if (IsAbsolutePath(name.c_str()) || folder.empty()) return name;
  if (folder[folder.length() - 1] == u'\\') return folder + name;
  return folder + QV_W("\\") + name;
}

WString FileNamePart(const WString& path) {
  const std::size_t drive = DrivePrefixLength(path.c_str());
  if (drive != 0 && drive == path.length()) return WString();
  WString::size_type last = WString::npos;
  for (WString::size_type i = 0; i < path.length(); ++i)
    if (path[i] == u'\\') last = i;
  if (last == WString::npos) return path;
  return path.substr(last + 1);
}

bool IsAbsolutePath(const WCHAR* path) {
  if (!path) return false;
  if (IsUncPath(path)) return true;
  const std::size_t drive = DrivePrefixLength(path);
  return drive != 0 && path[drive] == u'\\';
}

void MakeDirectory(const WCHAR* path) {
  if (!path) QV_THROW(exception::InvalidArgument());
  if (_wmkdir(path) == 0) return;
  if (errno == EEXIST) QV_THROW(exception::ObjectAlreadyExists());
  QV_THROW(exception::AccessDenied(WString(path)));
}

void CreateDirectories(const WCHAR* path) {
  if (!path || !IsAbsolutePath(path)) QV_THROW(exception::InvalidArgument());

  // The folder part of the path, ending in its last backslash.
  std::vector<WCHAR> buffer(path, path + WString::measure(path));
  while (!buffer.empty() && buffer.back() != u'\\') buffer.pop_back();
  if (buffer.empty()) QV_THROW(exception::InvalidArgument());
  const std::size_t length = buffer.size();
  buffer.push_back(0);

  const std::size_t uncRoot = IsUncPath(path) ? UncRootEnd(buffer, length) : 0;

  // Cut the buffer into its folder names; each step below puts one backslash
  // back, so that the buffer holds the path up to the end of one more name.
  std::vector<std::size_t> backslashes;
  for (std::size_t i = 0; i < length; ++i) {
    if (buffer[i] == u'\\') {
      backslashes.push_back(i);
      buffer[i] = 0;
    }
  }
  for (const std::size_t backslash : backslashes) {
    buffer[backslash] = u'\\';
    std::size_t end = backslash + 1;
    while (buffer[end]) ++end;
    if (buffer[end - 1] == u'.') QV_THROW(exception::InvalidArgument());
    if (uncRoot != 0 && end <= uncRoot + 1) continue;
    const WCHAR* prefix = buffer.data();
    if (IsAbsolutePath(prefix) && IsExistingFolder(prefix)) continue;
    MakeDirectory(prefix);
  }
}

}  // namespace qv::brel::osdep
