// The machine's release-assertion settings for a test's life, on both
// systems, written through the registry API.
#pragma once

#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#if !defined(_WIN32)
#include "support/ReleaseAssertSettings.h"
#endif

namespace qv_test {

inline constexpr char kBrelSharedKey[] = "Software\\Quorvane\\Common\\Brel Shared";

// Writes the two settings (nullopt: the value is removed) and removes them at
// the end. On Linux the registry is a file of the test's own; on Windows the
// local machine's hive is redirected for this process to a key of the test's
// own below HKEY_CURRENT_USER, so that tests running at the same time do not
// see each other's settings and no administrator rights are needed.
class MachineSettings {
 public:
  MachineSettings() {
#if defined(_WIN32)
    static int counter = 0;
    root_ = "Software\\QuorvaneTest-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++counter);
    RegCreateKeyExA(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &redirected_, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, redirected_);
#else
    environment_.set("QV_REGISTRY", folder_.native("registry.reg"));
#endif
    clear();
  }
  ~MachineSettings() {
    clear();
#if defined(_WIN32)
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(redirected_);
    RegDeleteTreeA(HKEY_CURRENT_USER, root_.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, root_.c_str());
#endif
  }
  MachineSettings(const MachineSettings&) = delete;
  MachineSettings& operator=(const MachineSettings&) = delete;

  void set(std::optional<DWORD> mode, std::optional<DWORD> rows = std::nullopt) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kBrelSharedKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    put(key, "ShowReleaseAsserts", mode);
    put(key, "ReleaseAssertLogFileSize", rows);
    RegCloseKey(key);
  }

  void setString(const char* name, const char* text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kBrelSharedKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
  }

  void clear() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kBrelSharedKey); }

 private:
  static void put(HKEY key, const char* name, std::optional<DWORD> value) {
    if (value) {
      const DWORD data = *value;
      RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    } else {
      RegDeleteValueA(key, name);
    }
  }

#if defined(_WIN32)
  std::string root_;
  HKEY redirected_ = nullptr;
#else
  eventlog_test::TempFolder folder_;
  eventlog_test::ScopedEnvironment environment_;
#endif
};

}  // namespace qv_test
