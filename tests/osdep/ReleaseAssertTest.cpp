// Release assertions that show a message box or do nothing, on both systems:
// the settings are written through the registry API, the boxes are captured.
// (Assertions that log create the process's one log object; they run in child
// processes in tests/eventlog.)
#include "osdep/ReleaseAssert.h"

#include "platform/win32.h"
#include "support/MessageBoxCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include "support/EventLogFiles.h"
#include "support/ReleaseAssertSettings.h"
#endif

namespace {

using qv::brel::osdep::ReleaseAssert;

const char kSettingsKey[] = "Software\\Quorvane\\Common\\Brel Shared";

std::string ProgramPath() {
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

std::string BoxText(const std::string& program, const std::string& file, const std::string& line,
                    const std::string& message) {
  return "An unexpected condition occurred. Contact Quorvane with this information.\n"
         "    Module: " + program + ":\n"
         "    File: " + file + "\n"
         "    Line: " + line + "\n"
         "\n"
         "    Message: " + message + "\n";
}

// Writes the two settings (nullopt: the value is removed) and removes them at
// the end. On Linux the registry is a file of the test's own; on Windows the
// local machine's hive is redirected for this process to a key of the test's
// own below HKEY_CURRENT_USER, so that tests running at the same time do not
// see each other's settings and no administrator rights are needed.
class Settings {
 public:
  Settings() {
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
  ~Settings() {
    clear();
#if defined(_WIN32)
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(redirected_);
    RegDeleteTreeA(HKEY_CURRENT_USER, root_.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, root_.c_str());
#endif
  }
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  void set(std::optional<DWORD> mode, std::optional<DWORD> rows = std::nullopt) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    put(key, "ShowReleaseAsserts", mode);
    put(key, "ReleaseAssertLogFileSize", rows);
    RegCloseKey(key);
  }

  void setString(const char* name, const char* text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
  }

  void clear() { RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSettingsKey); }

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

class ReleaseAssertModes : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    if (!capture.installed()) GTEST_SKIP() << "the program does not import MessageBoxA";
#endif
  }
  std::vector<qv_test::MessageBoxCall> boxes() const { return capture.calls(); }

  Settings settings;
  qv_test::MessageBoxCapture capture;
};

struct SilentCase {
  const char* name;
  bool key;
  std::optional<DWORD> mode;
};

class ReleaseAssertSilentModes : public ReleaseAssertModes,
                                 public ::testing::WithParamInterface<SilentCase> {};

TEST_P(ReleaseAssertSilentModes, ShowNothing) {
  const SilentCase& c = GetParam();
  if (c.key) settings.set(c.mode, 5);
  ReleaseAssert("x > 0", "Unknown data type", "src\\page.cpp", 10);
  EXPECT_TRUE(boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(Settings, ReleaseAssertSilentModes,
                         ::testing::Values(SilentCase{"NoKey", false, std::nullopt},
                                           SilentCase{"NoModeValue", true, std::nullopt},
                                           SilentCase{"ModeZero", true, 0u},
                                           SilentCase{"ModeThree", true, 3u},
                                           SilentCase{"ModeHundred", true, 100u},
                                           SilentCase{"ModeAllOnes", true, 0xFFFFFFFFu}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReleaseAssertModes, ModeAsTextIsNoMode) {
  settings.setString("ShowReleaseAsserts", "1");
  ReleaseAssert("e", "m", "f.cpp", 1);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(ReleaseAssertModes, ModeOneShowsTheDetailsInTheirLayout) {
  settings.set(1u);
  ReleaseAssert("code <= 14", "Unknown data type 99", "source\\variable\\NetworkPage.cpp", 311);
  const auto calls = boxes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text,
            BoxText(ProgramPath(), "source\\variable\\NetworkPage.cpp", "311", "Unknown data type 99"));
  EXPECT_EQ(calls[0].caption, "Unexpected Program Condition!");
  EXPECT_EQ(calls[0].flags, 0x201030u);
  EXPECT_EQ(calls[0].owner, nullptr);
}

TEST_F(ReleaseAssertModes, NegativeLineAndEmptyTexts) {
  settings.set(1u, 3u);
  ReleaseAssert("", "", "", -2147483647 - 1);
  const auto calls = boxes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, BoxText(ProgramPath(), "", "-2147483648", ""));
}

TEST_F(ReleaseAssertModes, ModeOneCutsTheTextTo999Characters) {
  settings.set(1u);
  const std::string message(2000, 'q');
  ReleaseAssert("e", message.c_str(), "f.cpp", 1);
  const auto calls = boxes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text.size(), 999u);
  EXPECT_EQ(calls[0].text, BoxText(ProgramPath(), "f.cpp", "1", message).substr(0, 999));
}

TEST_F(ReleaseAssertModes, TextOf999CharactersIsWhole) {
  settings.set(1u);
  const std::size_t fixed = BoxText(ProgramPath(), "f.cpp", "1", "").size();
  ASSERT_LT(fixed, 999u);
  const std::string message(999 - fixed, 'w');
  ReleaseAssert("e", message.c_str(), "f.cpp", 1);
  const auto calls = boxes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, BoxText(ProgramPath(), "f.cpp", "1", message));
}

TEST_F(ReleaseAssertModes, SettingsAreReadAtEveryCall) {
  settings.set(1u);
  ReleaseAssert("e", "first", "f.cpp", 1);
  settings.set(0u);
  ReleaseAssert("e", "second", "f.cpp", 2);
  settings.set(1u);
  ReleaseAssert("e", "third", "f.cpp", 3);
  const auto calls = boxes();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].text, BoxText(ProgramPath(), "f.cpp", "1", "first"));
  EXPECT_EQ(calls[1].text, BoxText(ProgramPath(), "f.cpp", "3", "third"));
}

}  // namespace
