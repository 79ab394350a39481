// Release assertions written into the process's event log, end to end: the
// settings come from a registry file, the log lies below a temporary
// application-data folder, and every case that creates the process's log runs
// in a child process of its own (the log object lives until the process ends).
#include "osdep/ReleaseAssert.h"

#include "support/EventLogFiles.h"
#include "support/ReleaseAssertSettings.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The program-path lookup, answered by the layer's test control so that a
// test can make it fail or answer a path that fills the whole buffer without a
// terminator.
namespace {

enum class ProgramPathAnswer { Real, Fail, FullBufferUnterminated };
std::string gLongProgramPath;

void AnswerProgramPath(ProgramPathAnswer answer) {
  switch (answer) {
    case ProgramPathAnswer::Real:
      qv_platform_testing::ReplaceModuleFileName(nullptr);
      break;
    case ProgramPathAnswer::Fail:
      qv_platform_testing::ReplaceModuleFileName([](HMODULE, LPSTR, DWORD) -> DWORD {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      });
      break;
    case ProgramPathAnswer::FullBufferUnterminated:
      // As older systems do: the buffer filled to its end, no terminator.
      qv_platform_testing::ReplaceModuleFileName([](HMODULE, LPSTR buffer, DWORD size) -> DWORD {
        std::memcpy(buffer, gLongProgramPath.data(), std::min<std::size_t>(size, gLongProgramPath.size()));
        return size;
      });
      break;
  }
}

}  // namespace

namespace {

using eventlog_test::Entry;
using eventlog_test::ExpectedLog;
using eventlog_test::ModeLine;
using eventlog_test::ProgramPath;
using eventlog_test::ReadBytes;
using eventlog_test::Row;
using eventlog_test::SettingsFolder;
using eventlog_test::SettingsRegistry;
using eventlog_test::SizeLine;
using qv::brel::osdep::ReleaseAssert;
namespace testing_controls = qv_platform_testing;

// The time text that the pictures below give: quoted text only, so it is the
// same at every moment; its markup characters are written as references.
const char kDatePicture[] = "'<D&>'";
const char kTimePicture[] = "'\"T\"'";
const char kTimeCell[] = "&lt;D&amp;&gt; &quot;T&quot;";

// Text as a registry file's string holds it: backslash and quote escaped.
std::string RegistryString(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

Row AssertRow(const std::string& file, int line, const std::string& message) {
  return Row{kTimeCell, "1000", file, std::to_string(line), message};
}

// Whether the process holds a descriptor on a file whose name ends in ".html".
bool HoldsALogOpen() {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return false;
  bool found = false;
  while (dirent* entry = readdir(fds)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    const std::string name(target, static_cast<std::size_t>(length));
    if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".html") == 0) found = true;
  }
  closedir(fds);
  return found;
}

// Registered before the first assertion, so it runs after the library's own
// clean-up at exit: the log file must be closed by then.
void ExitWithLogClosed() {
  if (HoldsALogOpen()) _exit(3);
}

class ReleaseAssertLog : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    settings.setEnvironment("QV_LOCALE_SSHORTDATE", std::string(kDatePicture));
    settings.setEnvironment("QV_LOCALE_STIMEFORMAT", std::string(kTimePicture));
    settings.setEnvironment("QV_DRIVE_Y", std::nullopt);
  }
  void TearDown() override { AnswerProgramPath(ProgramPathAnswer::Real); }

  // Runs body in a child process that ends through exit, as a program does.
  void inChild(const std::function<void()>& body) {
    EXPECT_EXIT(
        {
          std::atexit(&ExitWithLogClosed);
          body();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
  }

  std::string log() const { return ReadBytes(settings.logFile()); }

  SettingsFolder settings;
};

TEST_F(ReleaseAssertLog, ModeTwoWithoutSizeCreatesAThousandRowsAndWritesRowOne) {
  settings.writeRegistry(SettingsRegistry({ModeLine(2)}));
  inChild([] { ReleaseAssert("code < 15", "Unknown data type 99", "source\\NetworkPage.cpp", 311); });
  ExpectedLog expected(1, 1, 1000);
  expected.set(1, AssertRow("source\\NetworkPage.cpp", 311, "Unknown data type 99")).mark(1);
  EXPECT_FILE_BYTES(log(), expected.bytes());
}

TEST_F(ReleaseAssertLog, SizeValueSetsTheRows) {
  settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(5)}));
  inChild([] {
    ReleaseAssert("e", "first", "a.cpp", 1);
    ReleaseAssert("e", "<second> & \"last\"", "b<c>.cpp", -2);
  });
  ExpectedLog expected(2, 2, 5);
  expected.set(1, AssertRow("a.cpp", 1, "first"))
      .set(2, AssertRow("b&lt;c&gt;.cpp", -2, "&lt;second&gt; &amp; &quot;last&quot;"))
      .mark(2);
  EXPECT_FILE_BYTES(log(), expected.bytes());
}

TEST_F(ReleaseAssertLog, SizeZeroCreatesALogWithoutRows) {
  settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(0)}));
  inChild([] {
    ReleaseAssert("e", "m", "f.cpp", 1);
    ReleaseAssert("e", "m", "f.cpp", 2);
  });
  EXPECT_FILE_BYTES(log(), ExpectedLog(0, 0, 0).bytes());
}

TEST_F(ReleaseAssertLog, SizeAboveTheMaximumGivesTheMaximum) {
  settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(0x7FFFFFFF)}));
  inChild([] { ReleaseAssert("e", "m", "f.cpp", 1); });
  const std::string file = log();
  EXPECT_EQ(file.size(), 643u + 685u * 99999u);
  EXPECT_EQ(file.substr(0, 54), eventlog_test::CounterBytes(1) + eventlog_test::CounterBytes(1) +
                                    eventlog_test::CounterBytes(99999));
}

TEST_F(ReleaseAssertLog, FirstLoggedAssertionFixesTheSizeForTheProcess) {
  settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(5)}));
  inChild([this] {
    ReleaseAssert("e", "first", "f.cpp", 1);
    settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(9)}));
    ReleaseAssert("e", "second", "f.cpp", 2);
  });
  ExpectedLog expected(2, 2, 5);
  expected.set(1, AssertRow("f.cpp", 1, "first")).set(2, AssertRow("f.cpp", 2, "second")).mark(2);
  EXPECT_FILE_BYTES(log(), expected.bytes());
}

TEST_F(ReleaseAssertLog, ModeChangesStillApplyAfterTheLogExists) {
  settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(4)}));
  inChild([this] {
    ReleaseAssert("e", "logged", "f.cpp", 1);
    settings.writeRegistry(SettingsRegistry({ModeLine(0), SizeLine(4)}));
    ReleaseAssert("e", "silent", "f.cpp", 2);
    settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(4)}));
    ReleaseAssert("e", "logged again", "f.cpp", 3);
  });
  ExpectedLog expected(2, 2, 4);
  expected.set(1, AssertRow("f.cpp", 1, "logged"))
      .set(2, AssertRow("f.cpp", 3, "logged again"))
      .mark(2);
  EXPECT_FILE_BYTES(log(), expected.bytes());
}

TEST_F(ReleaseAssertLog, NextProcessContinuesTheRingAndResizesIt) {
  settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(3)}));
  inChild([] {
    ReleaseAssert("e", "one", "f.cpp", 1);
    ReleaseAssert("e", "two", "f.cpp", 2);
  });
  inChild([] {
    ReleaseAssert("e", "three", "f.cpp", 3);
    ReleaseAssert("e", "four", "f.cpp", 4);
  });
  ExpectedLog wrapped(3, 1, 3);
  wrapped.set(1, AssertRow("f.cpp", 4, "four"))
      .set(2, AssertRow("f.cpp", 2, "two"))
      .set(3, AssertRow("f.cpp", 3, "three"))
      .mark(1);
  EXPECT_FILE_BYTES(log(), wrapped.bytes());

  settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(5)}));
  inChild([] { ReleaseAssert("e", "five", "f.cpp", 5); });
  ExpectedLog grown(4, 4, 5);
  grown.set(1, AssertRow("f.cpp", 2, "two"))
      .set(2, AssertRow("f.cpp", 3, "three"))
      .set(3, AssertRow("f.cpp", 4, "four"))
      .set(4, AssertRow("f.cpp", 5, "five"))
      .mark(4);
  EXPECT_FILE_BYTES(log(), grown.bytes());
}

TEST_F(ReleaseAssertLog, InstallerFolderIsUsedWhenRecorded) {
  const std::string data = settings.folder().native("installed");
  settings.writeRegistry(SettingsRegistry(
      {ModeLine(2), SizeLine(2)},
      {"\"QVPUBAPPDATADIR\"=\"" + RegistryString(qv_test::WindowsPath(data)) + "\""}));
  inChild([] { ReleaseAssert("e", "m", "f.cpp", 1); });
  const std::string file = data + "/Brel/Error Logs/" + eventlog_test::ProgramStem() + ".html";
  ExpectedLog expected(1, 1, 2);
  expected.set(1, AssertRow("f.cpp", 1, "m")).mark(1);
  EXPECT_FILE_BYTES(ReadBytes(file), expected.bytes());
  EXPECT_FALSE(eventlog_test::Exists(settings.logFolder()));
}

TEST_F(ReleaseAssertLog, FolderThatCannotBeCreatedIsTriedAgainByTheNextAssertion) {
  // Drive Y: does not exist until QV_DRIVE_Y names a folder for it.
  settings.writeRegistry(
      SettingsRegistry({ModeLine(2), SizeLine(2)}, {"\"QVPUBAPPDATADIR\"=\"Y:\\\\data\""}));
  const std::string drive = settings.folder().native("drive-y");
  std::filesystem::create_directory(drive);
  inChild([drive] {
    ReleaseAssert("e", "lost", "f.cpp", 1);
    setenv("QV_DRIVE_Y", drive.c_str(), 1);
    ReleaseAssert("e", "kept", "f.cpp", 2);
  });
  ExpectedLog expected(1, 1, 2);
  expected.set(1, AssertRow("f.cpp", 2, "kept")).mark(1);
  EXPECT_FILE_BYTES(ReadBytes(drive + "/data/Brel/Error Logs/" + eventlog_test::ProgramStem() + ".html"),
                    expected.bytes());
}

TEST_F(ReleaseAssertLog, FileThatCannotBeOpenedStopsLoggingForTheProcess) {
  settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(2)}));
  // A folder where the log file would be: it opens neither way.
  std::filesystem::create_directories(settings.logFile());
  const std::string logFile = settings.logFile();
  inChild([logFile] {
    ReleaseAssert("e", "lost", "f.cpp", 1);
    std::filesystem::remove(logFile);
    ReleaseAssert("e", "also lost", "f.cpp", 2);
  });
  EXPECT_FALSE(eventlog_test::Exists(logFile));
  // A new process opens it again.
  inChild([] { ReleaseAssert("e", "next process", "f.cpp", 3); });
  ExpectedLog expected(1, 1, 2);
  expected.set(1, AssertRow("f.cpp", 3, "next process")).mark(1);
  EXPECT_FILE_BYTES(log(), expected.bytes());
}

TEST_F(ReleaseAssertLog, UnknownProgramPathLogsNothing) {
  settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(2)}));
  inChild([] {
    AnswerProgramPath(ProgramPathAnswer::Fail);
    ReleaseAssert("e", "m", "f.cpp", 1);
  });
  EXPECT_FALSE(eventlog_test::Exists(settings.folder().native("appdata/Quorvane")));
}

TEST_F(ReleaseAssertLog, ProgramPathFillingTheBufferIsCutTo259Characters) {
  settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(2)}));
  // 254 characters of folders, then the name: "tooln" is what fits.
  gLongProgramPath = "Z:\\" + std::string(250, 'd') + "\\toolname.exe";
  ASSERT_EQ(gLongProgramPath.find("tooln") + 5, 259u);
  inChild([] {
    AnswerProgramPath(ProgramPathAnswer::FullBufferUnterminated);
    ReleaseAssert("e", "m", "f.cpp", 1);
  });
  ExpectedLog expected(1, 1, 2);
  expected.set(1, AssertRow("f.cpp", 1, "m")).mark(1);
  EXPECT_FILE_BYTES(ReadBytes(settings.logFolder() + "/tooln.html"), expected.bytes());
}

TEST_F(ReleaseAssertLog, SixteenThreadsAtOnceLoseNoEntryAndLeaveOneMarkedRow) {
  settings.writeRegistry(SettingsRegistry({ModeLine(2), SizeLine(100)}));
  inChild([] {
    std::mutex mutex;
    std::condition_variable start;
    int ready = 0;
    std::vector<std::thread> threads;
    for (int i = 1; i <= 16; ++i) {
      threads.emplace_back([&, i] {
        {
          std::unique_lock<std::mutex> lock(mutex);
          ++ready;
          start.notify_all();
          start.wait(lock, [&] { return ready == 16; });
        }
        const std::string message = "thread " + std::to_string(i);
        ReleaseAssert("e", message.c_str(), "t.cpp", i);
      });
    }
    for (std::thread& thread : threads) thread.join();
  });
  const std::string file = log();
  ASSERT_EQ(file.size(), 643u + 685u * 100u);
  EXPECT_EQ(file.substr(0, 54), eventlog_test::CounterBytes(16) + eventlog_test::CounterBytes(16) +
                                    eventlog_test::CounterBytes(100));
  std::set<int> lines;
  int marked = 0;
  for (int row = 1; row <= 100; ++row) {
    const std::string bytes = file.substr(618 + (row - 1) * 685, 685);
    const bool isMarked = bytes.compare(0, 42, eventlog_test::kMarker) == 0;
    marked += isMarked ? 1 : 0;
    if (row > 16) {
      EXPECT_EQ(bytes, eventlog_test::RowBytes(std::nullopt, false)) << "row " << row;
      continue;
    }
    const int line = std::atoi(bytes.substr(404, 6).c_str());
    lines.insert(line);
    EXPECT_EQ(bytes, eventlog_test::RowBytes(AssertRow("t.cpp", line, "thread " + std::to_string(line)),
                                             row == 16))
        << "row " << row;
  }
  EXPECT_EQ(marked, 1);
  EXPECT_EQ(lines.size(), 16u);
}

// Mode 1 does not touch the log, so these run in the test's own process.
class ReleaseAssertBoxPath : public ReleaseAssertLog {
 protected:
  void SetUp() override {
    ReleaseAssertLog::SetUp();
    testing_controls::CaptureMessageBoxes(IDOK);
  }
  void TearDown() override {
    testing_controls::StopCapturingMessageBoxes();
    ReleaseAssertLog::TearDown();
  }
};

TEST_F(ReleaseAssertBoxPath, UnknownProgramPathShowsUnknown) {
  settings.writeRegistry(SettingsRegistry({ModeLine(1)}));
  AnswerProgramPath(ProgramPathAnswer::Fail);
  ReleaseAssert("e", "m", "f.cpp", 8);
  const auto calls = testing_controls::CapturedMessageBoxes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text,
            "An unexpected condition occurred. Contact Quorvane with this information.\n"
            "    Module: <unknown>:\n    File: f.cpp\n    Line: 8\n\n    Message: m\n");
}

TEST_F(ReleaseAssertBoxPath, ProgramPathFillingTheBufferShowsIts259Characters) {
  settings.writeRegistry(SettingsRegistry({ModeLine(1)}));
  gLongProgramPath = "Z:\\" + std::string(300, 'p');
  AnswerProgramPath(ProgramPathAnswer::FullBufferUnterminated);
  ReleaseAssert("e", "m", "f.cpp", 8);
  const auto calls = testing_controls::CapturedMessageBoxes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "An unexpected condition occurred. Contact Quorvane with this information.\n"
                           "    Module: " + gLongProgramPath.substr(0, 259) +
                               ":\n    File: f.cpp\n    Line: 8\n\n    Message: m\n");
}

TEST_F(ReleaseAssertBoxPath, RealProgramPathIsShown) {
  settings.writeRegistry(SettingsRegistry({ModeLine(1)}));
  ReleaseAssert("e", "m", "f.cpp", 8);
  const auto calls = testing_controls::CapturedMessageBoxes();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].text.find("    Module: " + ProgramPath() + ":\n"), std::string::npos);
}

}  // namespace
