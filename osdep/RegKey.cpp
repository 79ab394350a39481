// Registry keys of this computer or of a remote one, read for strings and
// 32-bit values.
#include "osdep/RegKey.h"

#include "osdep/Exception.h"
#include "osdep/SharedLibrary.h"

#include <cstring>
#include <memory>

namespace qv::brel::osdep {

namespace {

const char kSourceFile[] = "osdep\\RegKey";

// Read-only and not creating: STANDARD_RIGHTS_READ, KEY_QUERY_VALUE and
// KEY_ENUMERATE_SUB_KEYS. Every other case adds KEY_SET_VALUE and
// KEY_CREATE_SUB_KEY.
constexpr REGSAM kReadAccess = 0x20009;
constexpr REGSAM kWriteAccess = 0x2000F;

// How often a value that grows between asking its size and reading it is
// asked again before the failure is reported.
constexpr int kReadAttempts = 4;

HKEY HiveHandle(std::uint32_t hive) {
  switch (hive) {
    case 0: return HKEY_CURRENT_USER;
    case 1: return HKEY_LOCAL_MACHINE;
    case 2: return HKEY_CLASSES_ROOT;
    case 3: return HKEY_USERS;
    default: return nullptr;
  }
}

typedef DWORD(WINAPI* CancelConnectionW)(LPCWSTR name, DWORD flags, BOOL force);
typedef DWORD(WINAPI* CancelConnectionA)(LPCSTR name, DWORD flags, BOOL force);

// A value read into a buffer from the ordinary heap, one byte longer than the
// value, with a 0 byte after the value.
struct ValueData {
  std::unique_ptr<char[]> bytes;
  DWORD size = 0;
  DWORD type = REG_NONE;
};

// A value that fits a small buffer is read with one call; a larger one is
// measured first.
ValueData ReadValue(HKEY key, const WString& name) {
  const AString ansiName(name);
  ValueData value;
  char small[64];
  DWORD smallSize = sizeof small;
  LONG result = RegQueryValueExA(key, ansiName.c_str(), nullptr, &value.type,
                                 reinterpret_cast<BYTE*>(small), &smallSize);
  if (result == ERROR_SUCCESS) {
    value.bytes.reset(new char[static_cast<std::size_t>(smallSize) + 1]);
    std::memcpy(value.bytes.get(), small, smallSize);
    value.size = smallSize;
    value.bytes[value.size] = 0;
    return value;
  }
  if (result != ERROR_MORE_DATA) QV_THROW(WinError(static_cast<std::uint32_t>(result)));
  for (int attempt = 0; attempt < kReadAttempts && result == ERROR_MORE_DATA; ++attempt) {
    DWORD size = 0;
    result = RegQueryValueExA(key, ansiName.c_str(), nullptr, nullptr, nullptr, &size);
    if (result != ERROR_SUCCESS) QV_THROW(WinError(static_cast<std::uint32_t>(result)));
    value.bytes.reset(new char[static_cast<std::size_t>(size) + 1]);
    value.size = size;
    result = RegQueryValueExA(key, ansiName.c_str(), nullptr, &value.type,
                              reinterpret_cast<BYTE*>(value.bytes.get()), &value.size);
  }
  if (result != ERROR_SUCCESS) QV_THROW(WinError(static_cast<std::uint32_t>(result)));
  value.bytes[value.size] = 0;
  return value;
}

}  // namespace

std::uint32_t PlatformKind() {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  GetVersionExA(&info);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  return info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? 1 : 2;
}

RegKey::RegKey(std::uint32_t hive, const WString& subKey, bool readOnly, bool create,
               const WCHAR* basePath, const WCHAR* machine)
    : root_(nullptr), key_(nullptr), machine_(machine ? machine : QV_W("")) {
  const HKEY hiveHandle = HiveHandle(hive);
  if (!hiveHandle) QV_THROW(exception::InvalidArgument());
  if (!machine_.empty()) {
    LONG result;
    if (PlatformKind() == 2) {
      result = RegConnectRegistryW(machine_.c_str(), hiveHandle, &root_);
    } else {
      result = RegConnectRegistryA(AString(machine_).c_str(), hiveHandle, &root_);
    }
    if (result != ERROR_SUCCESS) {
      root_ = nullptr;
      QV_THROW(WinError(static_cast<std::uint32_t>(result)));
    }
  } else {
    root_ = hiveHandle;
  }
  // From here on a failure closes the connection, since no destructor will.
  try {
    const AString path(WString(basePath ? basePath : QV_W("Software\\Quorvane\\")) + subKey);
    const REGSAM access = readOnly && !create ? kReadAccess : kWriteAccess;
    LONG result;
    if (create) {
      result = RegCreateKeyExA(root_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               kWriteAccess, nullptr, &key_, nullptr);
    } else {
      result = RegOpenKeyExA(root_, path.c_str(), 0, access, &key_);
    }
    if (result != ERROR_SUCCESS) {
      key_ = nullptr;
      QV_THROW(WinError(static_cast<std::uint32_t>(result)));
    }
  } catch (...) {
    close();
    throw;
  }
}

RegKey::~RegKey() { close(); }

void RegKey::close() noexcept {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
  if (!machine_.empty() && root_) {
    RegCloseKey(root_);
    cancelConnection();
  }
  root_ = nullptr;
}

// Ends the connection to the remote machine's "ipc$" share. Whatever fails
// here (mpr.dll missing, the function missing, no memory for the name) is
// swallowed: this runs in a destructor, possibly while an exception unwinds.
void RegKey::cancelConnection() const noexcept {
  try {
    SharedLibrary mpr(WString(QV_W("mpr.dll")), true, false);
    const WString share = machine_ + QV_W("\\ipc$");
    if (PlatformKind() == 2) {
      auto cancel =
          reinterpret_cast<CancelConnectionW>(mpr.symbol(AString("WNetCancelConnection2W")));
      cancel(share.c_str(), 0, FALSE);
    } else {
      auto cancel =
          reinterpret_cast<CancelConnectionA>(mpr.symbol(AString("WNetCancelConnection2A")));
      cancel(AString(share).c_str(), 0, FALSE);
    }
  } catch (...) {
  }
}

WString RegKey::getString(const WString& name) {
  const ValueData value = ReadValue(key_, name);
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
    QV_THROW(exception::InvalidOperation());
  return WString(value.bytes.get());
}

std::uint32_t RegKey::getDWORD(const WString& name) {
  const ValueData value = ReadValue(key_, name);
  if (value.type != REG_DWORD) QV_THROW(exception::InvalidOperation());
  std::uint32_t result = 0;
  const DWORD present = value.size < 4 ? value.size : 4;
  for (DWORD i = 0; i < present; ++i)
    result |= static_cast<std::uint32_t>(static_cast<unsigned char>(value.bytes[i])) << (8 * i);
  return result;
}

}  // namespace qv::brel::osdep
