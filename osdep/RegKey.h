// One key of the Windows registry, on this computer or on a remote one, below
// the maker's base path, read for string and 32-bit values.
#pragma once

#include "osdep/TaskString.h"
#include "platform/win32.h"

#include <cstdint>
#include <optional>

namespace qv::brel::osdep {

// 1 for the Windows 9x family, 2 for the NT family.
std::uint32_t PlatformKind();

class RegKey {
 public:
  // Opens (or with `create`, creates) the key basePath + subKey of the hive
  // (0 HKEY_CURRENT_USER, 1 HKEY_LOCAL_MACHINE, 2 HKEY_CLASSES_ROOT,
  // 3 HKEY_USERS) on `machine` (null or empty: this computer). A null base path
  // is "Software\Quorvane\". Read-only without create asks for 0x20009,
  // anything else for 0x2000F. Throws WinError with the system's error number
  // when the connection or the key cannot be had, InvalidArgument for a hive
  // code above 3; whatever it had opened before failing is closed again.
  RegKey(std::uint32_t hive, const WString& subKey, bool readOnly, bool create,
         const WCHAR* basePath = nullptr, const WCHAR* machine = nullptr);
  // The same with the sub-key as NUL-terminated text, for a caller that
  // holds it as such (no string is made of it).
  RegKey(std::uint32_t hive, const WCHAR* subKey, bool readOnly, bool create,
         const WCHAR* basePath = nullptr, const WCHAR* machine = nullptr);
  // The same with the sub-key and base path as NUL-terminated text in the
  // ANSI code page, as the ANSI registry functions take them (nothing is
  // converted), for a caller that holds them as such.
  RegKey(std::uint32_t hive, const char* subKey, bool readOnly, bool create,
         const char* basePath = nullptr, const WCHAR* machine = nullptr);
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  // Closes the key and, for a remote computer, the connection. Never throws.
  ~RegKey();

  // A REG_SZ or REG_EXPAND_SZ value (the latter as stored, unexpanded).
  // WinError when it cannot be read (2 when missing), InvalidOperation for
  // another type.
  WString getString(const WString& name);

  // A REG_DWORD value, little-endian as stored. A value stored with fewer than
  // four bytes is built from the bytes present, zero-extended (none gives 0).
  // WinError when it cannot be read, InvalidOperation for another type.
  std::uint32_t getDWORD(const WString& name);
  std::uint32_t getDWORD(const WCHAR* name);
  // The same with the name in the ANSI code page.
  std::uint32_t getDWORD(const char* name);

  // The opened key, for calls this class does not make itself.
  HKEY handle() const { return key_; }

 private:
  void open(std::uint32_t hive, const WCHAR* subKey, const WCHAR* subKeyEnd, bool readOnly, bool create,
            const WCHAR* basePath);
  void connect(std::uint32_t hive);
  void openPath(const char* path, bool readOnly, bool create);
  void close() noexcept;
  void cancelConnection() const noexcept;

  HKEY root_;
  HKEY key_;
  std::optional<WString> machine_;  // none for this computer
};

}  // namespace qv::brel::osdep
