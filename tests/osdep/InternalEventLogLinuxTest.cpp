// The event log with the Linux layer's controls: fixed locale pictures and
// time zone for the Time cell, failing file calls and allocations, and the log
// file's place below the application-data folder.
#include "osdep/InternalEventLog.h"

#include "osdep/AbsTime.h"
#include "osdep/Exception.h"
#include "osdep/TaskString.h"
#include "support/EventLogFiles.h"
#include "support/ReleaseAssertSettings.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using eventlog_test::Entry;
using eventlog_test::ExpectedLog;
using eventlog_test::ReadBytes;
using eventlog_test::Row;
using eventlog_test::ScopedEnvironment;
using eventlog_test::SettingsFolder;
using eventlog_test::SettingsRegistry;
using eventlog_test::TempFolder;
using eventlog_test::WriteBytes;
using qv::brel::AString;
using qv::brel::WString;
using qv::brel::osdep::AbsTime;
using qv::brel::osdep::EventLogPath;
using qv::brel::osdep::InternalEventLog;
namespace testing_controls = qv_platform_testing;

// 2026-12-22 15:54:21.25 UTC.
const AbsTime kTime = AbsTime::FromParts(3880799661LL, 1ull << 62);

class EventLogTimeCell : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.set("TZ", std::string("UTC"));
    tzset();
  }
  void TearDown() override {
    testing_controls::ResetLocaleInfo();
    tzset();
  }

  std::string timeCellAfterOneEntry(const char* datePicture, const char* timePicture) {
    testing_controls::SetLocaleInfo(LOCALE_SSHORTDATE, datePicture);
    testing_controls::SetLocaleInfo(LOCALE_STIMEFORMAT, timePicture);
    testing_controls::SetLocaleInfo(LOCALE_SDECIMAL, ".");
    InternalEventLog log(folder.wide("t.html"), 2, 0);
    EXPECT_TRUE(log.addEvent(kTime, 1000, "m", 1, "d"));
    return ReadBytes(folder.native("t.html")).substr(618 + 42, 48);
  }

  ScopedEnvironment environment;
  TempFolder folder;
};

struct TimeCase {
  const char* name;
  std::string datePicture;
  std::string timePicture;
  std::string cell;  // the 48 bytes of the Time field
};

class EventLogTimeText : public EventLogTimeCell, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(EventLogTimeText, IsTheLocalTimeTextCutAndEscaped) {
  const TimeCase& c = GetParam();
  EXPECT_EQ(timeCellAfterOneEntry(c.datePicture.c_str(), c.timePicture.c_str()),
            eventlog_test::Padded(c.cell, 48));
}

std::vector<TimeCase> TimeCases() {
  const std::string filler(37, 'L');
  return {
      {"DateBlankTimeWithMilliseconds", "yyyy-MM-dd", "HH:mm:ss", "2026-12-22 15:54:21.250"},
      {"UserStylePictures", "M/d/yyyy", "h:mm:ss tt", "12/22/2026 3:54:21.250 PM"},
      // 60 characters: the first 48 are kept.
      {"SixtyCharactersCutTo48", "yyyy-MM-dd'" + filler + "'", "HH:mm:ss",
       ("2026-12-22" + filler + " 15:54:21.250").substr(0, 48)},
      {"MarkupInThePicturesIsEscaped", "'<'yyyy'>'", "'&'HH", "&lt;2026&gt; &amp;15"},
      {"ReferenceThatWouldBeSplitIsLeftOut", "'" + std::string(45, 'a') + "&'", "HH",
       std::string(45, 'a')},
  };
}

INSTANTIATE_TEST_SUITE_P(Pictures, EventLogTimeText, ::testing::ValuesIn(TimeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventLogTimeCell, TimeTextThatCannotBeMadeWritesNothingAndFails) {
  testing_controls::FailLocaleInfo(LOCALE_SSHORTDATE, ERROR_INVALID_PARAMETER);
  InternalEventLog log(folder.wide("t.html"), 2, 0);
  const std::string created = ReadBytes(folder.native("t.html"));
  EXPECT_FALSE(log.addEvent(kTime, 1000, "m", 1, "d"));
  EXPECT_EQ(ReadBytes(folder.native("t.html")), created);
  EXPECT_EQ(log.count(), 0u);
  EXPECT_EQ(log.current(), 2u);
  // The no-time value needs no time text.
  EXPECT_TRUE(log.addEvent(AbsTime(), 1000, "m", 1, "d"));
}

// Failing file calls. The counts start after the log is open.
class EventLogFileFaults : public ::testing::Test {
 protected:
  void TearDown() override { testing_controls::ResetFileControls(); }
  std::string native() const { return folder.native("f.html"); }
  WString wide() const { return folder.wide("f.html"); }
  std::string bytes() const { return ReadBytes(native()); }

  TempFolder folder;
};

bool AddEntry(InternalEventLog& log, int n) {
  const Row row = Entry(n);
  return log.addEvent(AbsTime(), 1000, row.module.c_str(), n, row.description.c_str());
}

TEST_F(EventLogFileFaults, EntryCostsThreeWritesUnderTheLock) {
  InternalEventLog log(wide(), 3, 0);
  ASSERT_TRUE(AddEntry(log, 1));
  for (const auto kind : {testing_controls::FileCall::Write, testing_controls::FileCall::Seek,
                          testing_controls::FileCall::Read, testing_controls::FileCall::Open,
                          testing_controls::FileCall::Lock})
    testing_controls::FailFileCall(kind, 0, false, "f.html");
  ASSERT_TRUE(AddEntry(log, 2));
  // The lock; the look at the path for a replaced file; the counters read;
  // the previous row's prefix, the new row, the three counters in one write.
  EXPECT_EQ(testing_controls::FileCallCount(testing_controls::FileCall::Lock), 1);
  EXPECT_EQ(testing_controls::FileCallCount(testing_controls::FileCall::Open), 1);
  EXPECT_EQ(testing_controls::FileCallCount(testing_controls::FileCall::Read), 1);
  EXPECT_EQ(testing_controls::FileCallCount(testing_controls::FileCall::Write), 3);
  EXPECT_EQ(testing_controls::FileCallCount(testing_controls::FileCall::Seek), 4);
}

TEST_F(EventLogFileFaults, FailedLockWritesNothing) {
  InternalEventLog log(wide(), 3, 0);
  ASSERT_TRUE(AddEntry(log, 1));
  const std::string before = bytes();
  testing_controls::FailFileCall(testing_controls::FileCall::Lock, 1, false, "f.html");
  EXPECT_FALSE(AddEntry(log, 2));
  EXPECT_EQ(bytes(), before);
  ASSERT_TRUE(AddEntry(log, 3));
  ExpectedLog expected(2, 2, 3);
  expected.set(1, Entry(1)).set(2, Entry(3)).mark(2);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

TEST_F(EventLogFileFaults, FailedPrefixWriteChangesNothing) {
  InternalEventLog log(wide(), 3, 0);
  ASSERT_TRUE(AddEntry(log, 1));
  const std::string before = bytes();
  testing_controls::FailFileCall(testing_controls::FileCall::Write, 1);
  EXPECT_FALSE(AddEntry(log, 2));
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(log.count(), 1u);
  EXPECT_EQ(log.current(), 1u);
  // The next entry goes where the failed one would have gone.
  ASSERT_TRUE(AddEntry(log, 3));
  ExpectedLog expected(2, 2, 3);
  expected.set(1, Entry(1)).set(2, Entry(3)).mark(2);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

TEST_F(EventLogFileFaults, FailedRowWriteLeavesTheFileCountersAsTheyWere) {
  InternalEventLog log(wide(), 3, 0);
  ASSERT_TRUE(AddEntry(log, 1));
  testing_controls::FailFileCall(testing_controls::FileCall::Write, 2);
  EXPECT_FALSE(AddEntry(log, 2));
  // The counters in memory have moved on; those in the file have not, and the
  // previous newest row has lost its marker.
  EXPECT_EQ(log.count(), 2u);
  EXPECT_EQ(log.current(), 2u);
  ExpectedLog expected(1, 1, 3);
  expected.set(1, Entry(1));
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

TEST_F(EventLogFileFaults, FailedCounterWriteIsReported) {
  InternalEventLog log(wide(), 3, 0);
  // Writes: 1 the prefix of row 3 (the newest of a new log), 2 the row, 3 the
  // counters.
  testing_controls::FailFileCall(testing_controls::FileCall::Write, 3);
  EXPECT_FALSE(AddEntry(log, 1));
  testing_controls::ResetFileControls();
  EXPECT_EQ(bytes().substr(618, 42), eventlog_test::kMarker) << "the row itself was written";
  EXPECT_EQ(bytes().substr(0, 54), ExpectedLog(0, 3, 3).bytes().substr(0, 54));
}

TEST_F(EventLogFileFaults, FailedSeekStopsTheEntry) {
  // Seeks: 1 to the counters to read them, 2 to the previous newest row, 3 to
  // the new row, 4 to the counters to write them. A counters read that
  // failed once is tried again, as the file is looked at once more.
  ExpectedLog written(1, 1, 3);
  written.set(1, Entry(1)).mark(1);
  ExpectedLog rowOnly(0, 3, 3);
  rowOnly.set(1, Entry(1)).mark(1);
  const struct {
    long n;
    bool added;
    std::string bytes;
  } cases[] = {{1, true, written.bytes()},
               {2, false, ExpectedLog(0, 3, 3).bytes()},
               {3, false, ExpectedLog(0, 3, 3).bytes()},
               {4, false, rowOnly.bytes()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    std::filesystem::remove(native());
    InternalEventLog log(wide(), 3, 0);
    testing_controls::FailFileCall(testing_controls::FileCall::Seek, c.n);
    EXPECT_EQ(AddEntry(log, 1), c.added);
    testing_controls::ResetFileControls();
    EXPECT_FILE_BYTES(bytes(), c.bytes);
  }
}

TEST_F(EventLogFileFaults, LogThatCannotBeCreatedWholeIsClosed) {
  // Write 1 is the counters, 2 the header, then groups of blank rows and the
  // footer.
  for (const long n : {2L, 3L, 4L, 5L}) {
    SCOPED_TRACE(n);
    std::filesystem::remove(native());
    testing_controls::FailFileCall(testing_controls::FileCall::Write, n, false, "f.html");
    InternalEventLog log(wide(), 100, 0);
    testing_controls::ResetFileControls();
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(AddEntry(log, 1));
  }
}

TEST_F(EventLogFileFaults, FailedCounterWriteOfANewLogLeavesTheRowsInPlace) {
  testing_controls::FailFileCall(testing_controls::FileCall::Write, 1, false, "f.html");
  InternalEventLog log(wide(), 2, 0);
  testing_controls::ResetFileControls();
  ASSERT_TRUE(log.isOpen());
  const std::string expected = ExpectedLog(0, 2, 2).bytes();
  const std::string created = bytes();
  ASSERT_EQ(created.size(), expected.size());
  // The counters stop at the first failure: none of them is in the file.
  EXPECT_EQ(created.substr(0, 54), std::string(54, '\0'));
  EXPECT_EQ(created.substr(54), expected.substr(54));
  // The next entry writes the counters again.
  ASSERT_TRUE(AddEntry(log, 1));
  ExpectedLog afterEntry(1, 1, 2);
  afterEntry.set(1, Entry(1)).mark(1);
  EXPECT_FILE_BYTES(bytes(), afterEntry.bytes());
}

TEST_F(EventLogFileFaults, FileThatOpensNeitherWayLeavesTheLogClosed) {
  testing_controls::FailFileCall(testing_controls::FileCall::Open, 1, true, "f.html", EACCES);
  InternalEventLog log(wide(), 2, 0);
  testing_controls::ResetFileControls();
  EXPECT_FALSE(log.isOpen());
  EXPECT_FALSE(AddEntry(log, 1));
  EXPECT_FALSE(eventlog_test::Exists(native()));
}

TEST_F(EventLogFileFaults, MissingFileIsCreatedWhenTheFirstOpenFails) {
  InternalEventLog log(wide(), 2, 0);
  EXPECT_TRUE(log.isOpen());
  EXPECT_EQ(bytes(), ExpectedLog(0, 2, 2).bytes());
}

struct RebuildFault {
  const char* name;
  testing_controls::FileCall kind;
  long n;
};

class EventLogRebuildFaults : public EventLogFileFaults,
                              public ::testing::WithParamInterface<RebuildFault> {};

// A resize writes the new ring beside the file and puts it in place at the
// end: when any step fails, the old log stays as it was and in use, with its
// own row count, and nothing is left beside it.
TEST_P(EventLogRebuildFaults, LeaveTheOldLogInUse) {
  const RebuildFault& c = GetParam();
  ExpectedLog stored(2, 2, 5);
  stored.set(1, Entry(1)).set(2, Entry(2)).mark(2);
  WriteBytes(native(), stored.bytes());
  testing_controls::FailFileCall(c.kind, c.n, false, "f.html");
  InternalEventLog log(wide(), 3, 0);
  testing_controls::ResetFileControls();
  EXPECT_FILE_BYTES(bytes(), stored.bytes());
  EXPECT_FALSE(eventlog_test::Exists(native() + ".new"));
  ASSERT_TRUE(log.isOpen());
  EXPECT_EQ(log.capacity(), 5u);
  ASSERT_TRUE(AddEntry(log, 3));
  ExpectedLog expected(3, 3, 5);
  expected.set(1, Entry(1)).set(2, Entry(2)).set(3, Entry(3)).mark(3);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

// Opens: 1 the log, 2 the look at its path, 3 the new ring. Writes to the
// ring: 1 the counters, 2 the header, 3 the kept rows, 4 the blank row, 5 the
// footer. Then the ring replaces the file.
INSTANTIATE_TEST_SUITE_P(
    Faults, EventLogRebuildFaults,
    ::testing::Values(RebuildFault{"RingCannotBeMade", testing_controls::FileCall::Open, 3},
                      RebuildFault{"CounterWriteFails", testing_controls::FileCall::Write, 1},
                      RebuildFault{"HeaderWriteFails", testing_controls::FileCall::Write, 2},
                      RebuildFault{"RowsWriteFails", testing_controls::FileCall::Write, 3},
                      RebuildFault{"BlankRowWriteFails", testing_controls::FileCall::Write, 4},
                      RebuildFault{"FooterWriteFails", testing_controls::FileCall::Write, 5},
                      RebuildFault{"ReplaceFails", testing_controls::FileCall::Replace, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A read that the file system refuses is no sign of damage: rebuilding from
// what could be read would throw the entries away. The log stays closed and
// the file as it was.
TEST_F(EventLogFileFaults, ReadFailureDuringARebuildLeavesTheFileAsItWas) {
  ExpectedLog stored(2, 2, 5);
  stored.set(1, Entry(1)).set(2, Entry(2)).mark(2);
  WriteBytes(native(), stored.bytes());
  // Reads 1 to 3 are the counters, then the rows that the opening looks at for
  // an interrupted entry, then the kept rows; every read from the 4th on
  // fails, so nothing of the rows can be had.
  testing_controls::FailFileCall(testing_controls::FileCall::Read, 4, true, "f.html");
  InternalEventLog log(wide(), 3, 0);
  testing_controls::ResetFileControls();
  EXPECT_FALSE(log.isOpen());
  EXPECT_FILE_BYTES(bytes(), stored.bytes());
}

// An entry needs no task memory: refused task allocations do not stop it.
TEST_F(EventLogFileFaults, RefusedTaskAllocationsDoNotStopAnEntry) {
  InternalEventLog log(wide(), 3, 0);
  testing_controls::FailTaskAllocation(1, true);
  const bool added = AddEntry(log, 1);
  const long requests = testing_controls::TaskAllocationRequests();
  testing_controls::ResetTaskAllocatorControls();
  EXPECT_TRUE(added);
  EXPECT_EQ(requests, 0);
  ExpectedLog expected(1, 1, 3);
  expected.set(1, Entry(1)).mark(1);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

// The log file's place: <application data>\Brel\Error Logs\<name>.html.
class EventLogPlace : public ::testing::Test {
 protected:
  std::string folderOf(const std::string& name) const { return settings.logFolder() + "/" + name; }
  SettingsFolder settings;
};

struct NameCase {
  const char* program;
  const char* logName;
};

class EventLogNames : public EventLogPlace, public ::testing::WithParamInterface<NameCase> {};

TEST_P(EventLogNames, NameIsTheProgramsUpToItsFirstDot) {
  const NameCase& c = GetParam();
  const WString path = EventLogPath(c.program);
  EXPECT_EQ(std::string(AString(path).c_str()),
            qv_test::WindowsPath(settings.logFolder()) + "\\" + c.logName);
  EXPECT_TRUE(std::filesystem::is_directory(settings.logFolder()));
}

INSTANTIATE_TEST_SUITE_P(
    Programs, EventLogNames,
    ::testing::Values(NameCase{"C:\\Program Files\\Quorvane\\wirebench.exe", "wirebench.html"},
                      NameCase{"C:\\tools\\my.tool.exe", "my.html"},
                      NameCase{"C:\\tools\\tool", "tool.html"},
                      NameCase{"C:\\dir.with.dots\\app", "app.html"},
                      NameCase{"app.exe", "app.html"},
                      NameCase{"C:\\tools\\", ".html"},
                      NameCase{"C:\\tools\\.hidden", ".html"}),
    [](const auto& info) {
      std::string name = info.param.logName;
      for (char& ch : name)
        if (ch == '.') ch = '_';
      return "Log" + std::to_string(info.index) + name;
    });

TEST_F(EventLogPlace, ExistingFolderIsUsedAsItIs) {
  std::filesystem::create_directories(settings.logFolder());
  WriteBytes(settings.logFolder() + "/other.txt", "kept");
  EventLogPath("C:\\x\\app.exe");
  EXPECT_EQ(ReadBytes(settings.logFolder() + "/other.txt"), "kept");
}

TEST_F(EventLogPlace, FileInTheWayOfTheFolderIsIgnoredByThePath) {
  std::filesystem::create_directories(settings.folder().native("appdata/Quorvane"));
  WriteBytes(settings.folder().native("appdata/Quorvane/Brel"), "a file, not a folder");
  WString path;
  EXPECT_NO_THROW(path = EventLogPath("C:\\x\\app.exe"));
  EXPECT_EQ(std::string(AString(path).c_str()),
            qv_test::WindowsPath(settings.logFolder()) + "\\app.html");
}

TEST_F(EventLogPlace, FolderOnAMissingDriveThrows) {
  settings.writeRegistry(SettingsRegistry({}, {"\"QVPUBAPPDATADIR\"=\"Y:\\\\nowhere\""}));
  settings.setEnvironment("QV_DRIVE_Y", std::nullopt);
  EXPECT_THROW(EventLogPath("C:\\x\\app.exe"), qv::brel::exception::AccessDenied);
}

}  // namespace
