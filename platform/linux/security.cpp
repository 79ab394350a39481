// Owners of files and the process's user over stat and geteuid: a user id is
// a security identifier of the "Unix user" authority, the superuser the local
// system account.
#include "platform/win32.h"
#include "platform/linux/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// A SID: revision 1, the number of sub-authorities, the 48-bit authority
// (big-endian), then the sub-authorities.
struct Sid {
  BYTE revision;
  BYTE count;
  BYTE authority[6];
  DWORD parts[4];
};
constexpr DWORD SidSize(const Sid& sid) { return 8 + 4 * sid.count; }

constexpr BYTE kNtAuthority = 5;
constexpr BYTE kUnixUserAuthority = 22;

Sid MakeSid(BYTE authority, std::initializer_list<DWORD> parts) {
  Sid sid{};
  sid.revision = 1;
  sid.authority[5] = authority;
  for (DWORD part : parts) sid.parts[sid.count++] = part;
  return sid;
}

Sid SidOfUser(uid_t user) { return user == 0 ? MakeSid(kNtAuthority, {18}) : MakeSid(kUnixUserAuthority, {1, user}); }

bool Equal(const void* first, const void* second) {
  const auto* a = static_cast<const BYTE*>(first);
  const auto* b = static_cast<const BYTE*>(second);
  if (a[0] != 1 || b[0] != 1 || a[1] != b[1]) return false;
  return std::memcmp(a, b, 8 + 4 * static_cast<std::size_t>(a[1])) == 0;
}

// A self-relative security descriptor with an owner only: revision 1, control
// SE_SELF_RELATIVE, the owner's offset, then no group, SACL or DACL.
constexpr DWORD kDescriptorHeader = 20;
constexpr WORD kSelfRelative = 0x8000;

BOOL FalseWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

BOOL GetFileSecurityW(LPCWSTR path, SECURITY_INFORMATION requested, PSECURITY_DESCRIPTOR descriptor,
                      DWORD length, LPDWORD needed) {
  if (!needed || requested != OWNER_SECURITY_INFORMATION) return FalseWith(ERROR_INVALID_PARAMETER);
  const qv_platform_internal::MappedPath mapped = qv_platform_internal::MapWindowsPath(path);
  if (!mapped.ok) return FalseWith(mapped.winError);
  struct stat info;
  if (::stat(mapped.unixPath.c_str(), &info) == -1)
    return FalseWith(errno == ENOENT ? ERROR_FILE_NOT_FOUND : errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                                               : ERROR_ACCESS_DENIED);
  const Sid owner = SidOfUser(info.st_uid);
  *needed = kDescriptorHeader + SidSize(owner);
  if (!descriptor || length < *needed) return FalseWith(ERROR_INSUFFICIENT_BUFFER);
  auto* bytes = static_cast<BYTE*>(descriptor);
  std::memset(bytes, 0, kDescriptorHeader);
  bytes[0] = 1;
  std::memcpy(bytes + 2, &kSelfRelative, sizeof kSelfRelative);
  std::memcpy(bytes + 4, &kDescriptorHeader, sizeof kDescriptorHeader);
  std::memcpy(bytes + kDescriptorHeader, &owner, SidSize(owner));
  return TRUE;
}

BOOL GetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID* owner, LPBOOL defaulted) {
  if (!descriptor || !owner || !defaulted) return FalseWith(ERROR_INVALID_PARAMETER);
  auto* bytes = static_cast<BYTE*>(descriptor);
  DWORD offset = 0;
  std::memcpy(&offset, bytes + 4, sizeof offset);
  *owner = offset == 0 ? nullptr : bytes + offset;
  *defaulted = FALSE;
  return TRUE;
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID information, DWORD length,
                         LPDWORD returned) {
  if (token != GetCurrentProcessToken()) return FalseWith(ERROR_INVALID_HANDLE);
  if (kind != TokenUser || !returned) return FalseWith(ERROR_INVALID_PARAMETER);
  const Sid user = SidOfUser(geteuid());
  *returned = sizeof(TOKEN_USER) + SidSize(user);
  if (!information || length < *returned) return FalseWith(ERROR_INSUFFICIENT_BUFFER);
  auto* answer = static_cast<TOKEN_USER*>(information);
  BYTE* sid = static_cast<BYTE*>(information) + sizeof(TOKEN_USER);
  std::memcpy(sid, &user, SidSize(user));
  answer->User.Sid = sid;
  answer->User.Attributes = 0;
  return TRUE;
}

BOOL EqualSid(PSID first, PSID second) {
  if (!first || !second) return FalseWith(ERROR_INVALID_PARAMETER);
  SetLastError(ERROR_SUCCESS);
  return Equal(first, second) ? TRUE : FALSE;
}

BOOL IsWellKnownSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
  if (!sid) return FALSE;
  switch (type) {
    case WinLocalSystemSid: {
      const Sid system = MakeSid(kNtAuthority, {18});
      return Equal(sid, &system);
    }
    case WinBuiltinAdministratorsSid: {
      const Sid administrators = MakeSid(kNtAuthority, {32, 544});
      return Equal(sid, &administrators);
    }
  }
  return FALSE;
}
