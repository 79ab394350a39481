// Release assertions that show a message box or do nothing, on both systems:
// the settings are written through the registry API, the boxes are captured.
// (Assertions that log create the process's one log object; they run in child
// processes in tests/eventlog.)
#include "osdep/ReleaseAssert.h"

#include "platform/win32.h"
#include "support/MachineSettings.h"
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

class ReleaseAssertModes : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    if (!capture.installed()) GTEST_SKIP() << "the program does not import MessageBoxA";
#endif
  }
  std::vector<qv_test::MessageBoxCall> boxes() const { return capture.calls(); }

  qv_test::MachineSettings settings;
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
