// Release assertions with the Linux layer's controls: settings in forms that
// only a registry file can hold, no log for the modes that do not log, and the
// message box's own thread, seen through a handler that plays the user.
// (Logging assertions create the process's one log object, so they run in
// child processes: tests/eventlog.)
#include "osdep/ReleaseAssert.h"

#include "support/ReleaseAssertSettings.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using eventlog_test::ModeLine;
using eventlog_test::ProgramPath;
using eventlog_test::SettingsFolder;
using eventlog_test::SettingsRegistry;
using eventlog_test::SizeLine;
using qv::brel::osdep::MessageBoxOnThread;
using qv::brel::osdep::ReleaseAssert;
namespace testing_controls = qv_platform_testing;

std::string BoxText(const std::string& program, const std::string& file, const std::string& line,
                    const std::string& message) {
  return "An unexpected condition occurred. Contact Quorvane with this information.\n"
         "    Module: " + program + ":\n"
         "    File: " + file + "\n"
         "    Line: " + line + "\n"
         "\n"
         "    Message: " + message + "\n";
}

class ReleaseAssertBox : public ::testing::Test {
 protected:
  void SetUp() override { testing_controls::CaptureMessageBoxes(IDOK); }
  void TearDown() override { testing_controls::StopCapturingMessageBoxes(); }

  std::vector<testing_controls::MessageBoxCall> boxes() const {
    return testing_controls::CapturedMessageBoxes();
  }

  SettingsFolder settings;
};

// Settings under which an assertion does nothing at all.
struct SilentCase {
  const char* name;
  bool registryFile;
  std::vector<std::string> values;
};

class ReleaseAssertSilent : public ReleaseAssertBox,
                            public ::testing::WithParamInterface<SilentCase> {};

TEST_P(ReleaseAssertSilent, ShowsAndLogsNothing) {
  const SilentCase& c = GetParam();
  if (c.registryFile) settings.writeRegistry(SettingsRegistry(c.values));
  ReleaseAssert("x > 0", "Unknown data type", "src\\page.cpp", 10);
  EXPECT_TRUE(boxes().empty());
  EXPECT_FALSE(eventlog_test::Exists(settings.folder().native("appdata/Quorvane")));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ReleaseAssertSilent,
    ::testing::Values(
        SilentCase{"NoRegistryFile", false, {}},
        SilentCase{"KeyWithoutValues", true, {}},
        SilentCase{"ModeAsBinary", true, {"\"ShowReleaseAsserts\"=hex:01,00,00,00,00"}},
        SilentCase{"ModeThree", true, {ModeLine(3), SizeLine(5)}},
        SilentCase{"OtherValueNamesOnly", true, {"\"ShowReleaseAssert\"=dword:00000001"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReleaseAssertBox, ModeOneIgnoresTheLogSizeAndCreatesNoLog) {
  settings.writeRegistry(SettingsRegistry({ModeLine(1), SizeLine(3)}));
  ReleaseAssert("e", "m", "f.cpp", -4);
  const auto calls = boxes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, BoxText(ProgramPath(), "f.cpp", "-4", "m"));
  EXPECT_FALSE(eventlog_test::Exists(settings.folder().native("appdata/Quorvane")));
}

TEST_F(ReleaseAssertBox, BoxRunsOnAnotherThreadWhileTheCallerWaits) {
  settings.writeRegistry(SettingsRegistry({ModeLine(1)}));
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> returned{false};
  std::atomic<bool> sawCallerWaiting{false};
  std::thread::id boxThread;
  testing_controls::HandleMessageBoxes([&](const testing_controls::MessageBoxCall&) {
    boxThread = std::this_thread::get_id();
    // A box that the user has not closed yet: the caller must still wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sawCallerWaiting = !returned;
    return IDOK;
  });
  ReleaseAssert("e", "m", "f.cpp", 1);
  returned = true;
  EXPECT_TRUE(sawCallerWaiting);
  EXPECT_NE(boxThread, std::thread::id());
  EXPECT_NE(boxThread, caller);
}

TEST_F(ReleaseAssertBox, BoxesOfTwoThreadsAreNotSerialised) {
  settings.writeRegistry(SettingsRegistry({ModeLine(1)}));
  std::mutex mutex;
  std::condition_variable changed;
  int open = 0;
  bool bothOpen = false;
  testing_controls::HandleMessageBoxes([&](const testing_controls::MessageBoxCall&) {
    std::unique_lock<std::mutex> lock(mutex);
    ++open;
    changed.notify_all();
    // Each box stays open until the other one is open as well.
    if (changed.wait_for(lock, std::chrono::seconds(20), [&] { return open == 2; })) bothOpen = true;
    return IDOK;
  });
  std::thread first([] { ReleaseAssert("e", "one", "f.cpp", 1); });
  std::thread second([] { ReleaseAssert("e", "two", "f.cpp", 2); });
  first.join();
  second.join();
  EXPECT_TRUE(bothOpen);
  EXPECT_EQ(boxes().size(), 2u);
}

class MessageBoxOnThreadAnswer : public ReleaseAssertBox,
                                 public ::testing::WithParamInterface<int> {};

TEST_P(MessageBoxOnThreadAnswer, PassesItsArgumentsAndGivesTheBoxsAnswer) {
  const int answer = GetParam();
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id boxThread;
  testing_controls::HandleMessageBoxes([&](const testing_controls::MessageBoxCall&) {
    boxThread = std::this_thread::get_id();
    return answer;
  });
  HWND owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
  EXPECT_EQ(MessageBoxOnThread(owner, "text", "caption", 0x24u), answer);
  const auto calls = boxes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].owner, owner);
  EXPECT_EQ(calls[0].text, "text");
  EXPECT_EQ(calls[0].caption, "caption");
  EXPECT_EQ(calls[0].flags, 0x24u);
  EXPECT_NE(boxThread, caller);
}

INSTANTIATE_TEST_SUITE_P(Answers, MessageBoxOnThreadAnswer,
                         ::testing::Values(IDOK, IDCANCEL, IDNO, 0, -1));

}  // namespace
