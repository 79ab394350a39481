// The machine's release-assertion mode for a test's life, on both systems.
//
// On Linux the registry is a file of the test's own (QV_REGISTRY names it for
// the life of the object). On Windows the local machine's hive is redirected,
// for this process, to a key of the test's own below HKEY_CURRENT_USER, so that
// no administrator rights are needed and tests running at once do not see
// each other's settings.
#pragma once

#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#if !defined(_WIN32)
#include <filesystem>
#include <fstream>
#include <optional>
#endif

namespace qv_test {

class ReleaseAssertMode {
 public:
  explicit ReleaseAssertMode(DWORD mode) {
#if defined(_WIN32)
    static int counter = 0;
    root_ = "Software\\QuorvaneTest-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(++counter);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, root_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &redirected_, nullptr),
              ERROR_SUCCESS);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, redirected_);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\Common\\Brel Shared", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, "ShowReleaseAsserts", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&mode), sizeof mode),
              ERROR_SUCCESS);
    RegCloseKey(key);
#else
    char pattern[] = "/tmp/qv_assert_mode_XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    folder_ = made ? made : "";
    const std::string file = folder_ + "/registry.reg";
    std::ofstream(file) << "Windows Registry Editor Version 5.00\r\n\r\n"
                        << "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Brel Shared]\r\n"
                        << "\"ShowReleaseAsserts\"=dword:" << Hex(mode) << "\r\n";
    if (const char* old = std::getenv("QV_REGISTRY")) old_ = old;
    setenv("QV_REGISTRY", file.c_str(), 1);
#endif
  }
  ~ReleaseAssertMode() {
#if defined(_WIN32)
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(redirected_);
    RegDeleteTreeA(HKEY_CURRENT_USER, root_.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, root_.c_str());
#else
    if (old_) {
      setenv("QV_REGISTRY", old_->c_str(), 1);
    } else {
      unsetenv("QV_REGISTRY");
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
#endif
  }
  ReleaseAssertMode(const ReleaseAssertMode&) = delete;
  ReleaseAssertMode& operator=(const ReleaseAssertMode&) = delete;

 private:
#if defined(_WIN32)
  std::string root_;
  HKEY redirected_ = nullptr;
#else
  static std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
  }
  std::string folder_;
  std::optional<std::string> old_;
#endif
};

}  // namespace qv_test
