#include "osdep/path.h"

#include "osdep/Exception.h"
#include "platform/win32.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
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

namespace {

// Whether the owner of the folder at path is this process's user, the system
// or the administrators.
bool OwnedByUserOrSystem(const WCHAR* path) {
  DWORD needed = 0;
  GetFileSecurityW(path, OWNER_SECURITY_INFORMATION, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<std::uint8_t> descriptor(needed);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetFileSecurityW(path, OWNER_SECURITY_INFORMATION, descriptor.data(), needed, &needed) ||
      !GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted) || !owner)
    return false;
  if (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) return true;
  DWORD size = 0;
  GetTokenInformation(GetCurrentProcessToken(), TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  std::vector<std::uint8_t> user(size);
  if (!GetTokenInformation(GetCurrentProcessToken(), TokenUser, user.data(), size, &size)) return false;
  return EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) != 0;
}

bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Makes the folder at prefix unless it is one already. Below the shared root
// a link is refused before anything is made, and the folder that is there in
// the end must belong to this user or the system.
void MakeFolder(const WCHAR* prefix, bool shared) {
  const DWORD attributes = GetFileAttributesW(prefix);
  if (shared && IsLink(attributes)) QV_THROW(exception::AccessDenied(WString(prefix)));
  const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!folder || !IsAbsolutePath(prefix)) {
    try {
      MakeDirectory(prefix);
    } catch (const exception::ObjectAlreadyExists&) {
      // Another process may have made it since it was looked at.
      const DWORD now = GetFileAttributesW(prefix);
      if (shared && IsLink(now)) QV_THROW(exception::AccessDenied(WString(prefix)));
      if (now == INVALID_FILE_ATTRIBUTES || !(now & FILE_ATTRIBUTE_DIRECTORY)) throw;
    }
  }
  if (shared && !OwnedByUserOrSystem(prefix)) QV_THROW(exception::AccessDenied(WString(prefix)));
}

// CreateDirectories, with the folders whose path is longer than sharedFrom
// units looked at as shared ones.
void CreateFolders(const WCHAR* path, std::size_t sharedFrom) {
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
    // The folder's own name ends before a backslash at the end.
    const std::size_t nameEnd = buffer[end - 1] == u'\\' ? end - 1 : end;
    MakeFolder(buffer.data(), nameEnd > sharedFrom);
  }
}

}  // namespace

void CreateDirectories(const WCHAR* path) { CreateFolders(path, static_cast<std::size_t>(-1)); }

void CreateSharedDirectories(const WString& root, const WCHAR* path) {
  std::size_t rootLength = root.length();
  while (rootLength > 0 && root[rootLength - 1] == u'\\') --rootLength;
  const std::size_t pathLength = path ? WString::measure(path) : 0;
  const bool below = pathLength > rootLength && rootLength > 0 &&
                     std::memcmp(path, root.data(), rootLength * sizeof(WCHAR)) == 0 && path[rootLength] == u'\\';
  if (!below) QV_THROW(exception::InvalidArgument());
  CreateFolders(path, rootLength);
}

}  // namespace qv::brel::osdep
