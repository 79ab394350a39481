// Registry keys of this computer or of a remote one, read for strings and
// 32-bit values.
#include "osdep/RegKey.h"

#include "osdep/Exception.h"
#include "osdep/SharedLibrary.h"

#include <cstring>
#include <memory>
#include <optional>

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

// Wide text in the ANSI code page, for the ANSI registry functions. Text of
// ASCII characters only that fits the inline buffer is copied unit for unit
// (every ANSI code page holds those characters as the same bytes) without
// allocating; any other text is converted as AString converts it.
class AnsiText {
 public:
  // prefix followed by the text [first, last).
  AnsiText(const WCHAR* prefix, const WCHAR* first, const WCHAR* last) {
    small_[0] = 0;
    const WCHAR* prefixEnd = prefix + WString::measure(prefix);
    if (!append(prefix, prefixEnd) || !append(first, last))
      converted_.emplace(WString(prefix, prefixEnd) + WString(first, last));
  }
  // The text [first, last).
  AnsiText(const WCHAR* first, const WCHAR* last) {
    small_[0] = 0;
    if (!append(first, last)) converted_.emplace(WString(first, last));
  }
  // prefix followed by text, both in the ANSI code page already.
  AnsiText(const char* prefix, const char* text) {
    const std::size_t prefixLength = std::strlen(prefix);
    const std::size_t textLength = std::strlen(text);
    if (prefixLength + textLength <= kRoom) {
      std::memcpy(small_, prefix, prefixLength);
      std::memcpy(small_ + prefixLength, text, textLength + 1);
      length_ = prefixLength + textLength;
    } else {
      converted_.emplace(prefix);
      converted_->append(text);
    }
  }
  AnsiText(const AnsiText&) = delete;
  AnsiText& operator=(const AnsiText&) = delete;

  const char* c_str() const { return converted_ ? converted_->c_str() : small_; }

 private:
  static constexpr std::size_t kRoom = 255;

  bool append(const WCHAR* first, const WCHAR* last) {
    const auto count = static_cast<std::size_t>(last - first);
    if (count > kRoom - length_) return false;
    std::uint32_t any = 0;  // every unit's bits, to tell ASCII text once at the end
    for (std::size_t i = 0; i < count; ++i) {
      any |= static_cast<std::uint32_t>(first[i]);
      small_[length_ + i] = static_cast<char>(first[i]);
    }
    length_ += count;
    small_[length_] = 0;
    return any < 0x80u;
  }

  char small_[kRoom + 1];
  std::size_t length_ = 0;
  std::optional<AString> converted_;
};

// A value with a 0 byte after it: in the inline buffer when it fits there,
// otherwise in a buffer from the ordinary heap one byte longer than the value.
struct ValueData {
  static constexpr DWORD kSmall = 64;
  char small[kSmall + 1];
  std::unique_ptr<char[]> large;
  DWORD size = 0;
  DWORD type = REG_NONE;

  const char* bytes() const { return large ? large.get() : small; }
};

// A value larger than the small buffer (the first read answered `result`):
// measured, then read.
void ReadLargeValue(HKEY key, const char* name, ValueData& value, LONG result) {
  if (result != ERROR_MORE_DATA) QV_THROW(WinError(static_cast<std::uint32_t>(result)));
  for (int attempt = 0; attempt < kReadAttempts && result == ERROR_MORE_DATA; ++attempt) {
    DWORD size = 0;
    result = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size);
    if (result != ERROR_SUCCESS) QV_THROW(WinError(static_cast<std::uint32_t>(result)));
    value.large.reset(new char[static_cast<std::size_t>(size) + 1]);
    value.size = size;
    result = RegQueryValueExA(key, name, nullptr, &value.type,
                              reinterpret_cast<BYTE*>(value.large.get()), &value.size);
  }
  if (result != ERROR_SUCCESS) QV_THROW(WinError(static_cast<std::uint32_t>(result)));
  value.large[value.size] = 0;
}

// A value that fits a small buffer is read with one call; a larger one is
// measured first. Inline in its callers, as RegKey::openPath is.
inline void ReadValue(HKEY key, const char* name, ValueData& value) {
  DWORD smallSize = ValueData::kSmall;
  const LONG result = RegQueryValueExA(key, name, nullptr, &value.type,
                                       reinterpret_cast<BYTE*>(value.small), &smallSize);
  if (result != ERROR_SUCCESS) {
    ReadLargeValue(key, name, value, result);
    return;
  }
  value.size = smallSize;
  value.small[value.size] = 0;
}

// A REG_DWORD value (see RegKey::getDWORD).
inline std::uint32_t ReadDWORD(HKEY key, const char* name) {
  ValueData value;
  ReadValue(key, name, value);
  if (value.type != REG_DWORD) QV_THROW(exception::InvalidOperation());
  const char* bytes = value.bytes();
  std::uint32_t result = 0;
  const DWORD present = value.size < 4 ? value.size : 4;
  for (DWORD i = 0; i < present; ++i)
    result |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return result;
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

// The hive's handle, or the connection to it on the remote machine.
void RegKey::connect(std::uint32_t hive) {
  const HKEY hiveHandle = HiveHandle(hive);
  if (!hiveHandle) QV_THROW(exception::InvalidArgument());
  if (machine_) {
    LONG result;
    if (PlatformKind() == 2) {
      result = RegConnectRegistryW(machine_->c_str(), hiveHandle, &root_);
    } else {
      result = RegConnectRegistryA(AString(*machine_).c_str(), hiveHandle, &root_);
    }
    if (result != ERROR_SUCCESS) {
      root_ = nullptr;
      QV_THROW(WinError(static_cast<std::uint32_t>(result)));
    }
  } else {
    root_ = hiveHandle;
  }
}

// Opens (or creates) the key at path below root_. Inline in its callers: the
// registry's calls below it make system calls, and each call frame that a
// system call returns through costs a mispredicted return.
inline void RegKey::openPath(const char* path, bool readOnly, bool create) {
  const REGSAM access = readOnly && !create ? kReadAccess : kWriteAccess;
  LONG result;
  if (create) {
    result = RegCreateKeyExA(root_, path, 0, nullptr, REG_OPTION_NON_VOLATILE, kWriteAccess, nullptr,
                             &key_, nullptr);
  } else {
    result = RegOpenKeyExA(root_, path, 0, access, &key_);
  }
  if (result != ERROR_SUCCESS) {
    key_ = nullptr;
    QV_THROW(WinError(static_cast<std::uint32_t>(result)));
  }
}

RegKey::RegKey(std::uint32_t hive, const WString& subKey, bool readOnly, bool create,
               const WCHAR* basePath, const WCHAR* machine)
    : root_(nullptr), key_(nullptr) {
  if (machine && *machine) machine_.emplace(machine);
  open(hive, subKey.begin(), subKey.end(), readOnly, create, basePath);
}

RegKey::RegKey(std::uint32_t hive, const WCHAR* subKey, bool readOnly, bool create,
               const WCHAR* basePath, const WCHAR* machine)
    : root_(nullptr), key_(nullptr) {
  if (machine && *machine) machine_.emplace(machine);
  open(hive, subKey, subKey + WString::measure(subKey), readOnly, create, basePath);
}

RegKey::RegKey(std::uint32_t hive, const char* subKey, bool readOnly, bool create,
               const char* basePath, const WCHAR* machine)
    : root_(nullptr), key_(nullptr) {
  if (machine && *machine) machine_.emplace(machine);
  connect(hive);
  try {
    const AnsiText path(basePath ? basePath : "Software\\Quorvane\\", subKey);
    openPath(path.c_str(), readOnly, create);
  } catch (...) {
    close();
    throw;
  }
}

void RegKey::open(std::uint32_t hive, const WCHAR* subKey, const WCHAR* subKeyEnd, bool readOnly,
                  bool create, const WCHAR* basePath) {
  connect(hive);
  // From here on a failure closes the connection, since no destructor will.
  try {
    const AnsiText path(basePath ? basePath : QV_W("Software\\Quorvane\\"), subKey, subKeyEnd);
    openPath(path.c_str(), readOnly, create);
  } catch (...) {
    close();
    throw;
  }
}

RegKey::~RegKey() { close(); }

void RegKey::close() noexcept {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
  if (machine_ && root_) {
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
    const WString share = *machine_ + QV_W("\\ipc$");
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
  ValueData value;
  ReadValue(key_, AnsiText(name.begin(), name.end()).c_str(), value);
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ)
    QV_THROW(exception::InvalidOperation());
  return WString(value.bytes());
}

std::uint32_t RegKey::getDWORD(const WString& name) {
  return ReadDWORD(key_, AnsiText(name.begin(), name.end()).c_str());
}

std::uint32_t RegKey::getDWORD(const WCHAR* name) {
  return ReadDWORD(key_, AnsiText(name, name + WString::measure(name)).c_str());
}

std::uint32_t RegKey::getDWORD(const char* name) { return ReadDWORD(key_, name); }

}  // namespace qv::brel::osdep
