// Several processes on one event log: processes of one program that raise
// release assertions at the same time write one file, one process resizes the
// log while another writes, and many processes started at once on an empty
// application-data folder all create the log's folders. Every entry that a
// process reported written must be in the file, whole and in its order, and
// the file well formed with one gold row.
#include "support/EventLogChecker.h"
#include "support/EventLogProcesses.h"
#include "support/ReleaseAssertSettings.h"

#include "osdep/AbsTime.h"
#include "osdep/InternalEventLog.h"
#include "osdep/ReleaseAssert.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace {

using qv::brel::WString;
using qv::brel::osdep::AbsTime;
using qv::brel::osdep::InternalEventLog;
using qv::brel::osdep::ReleaseAssert;
namespace check = eventlog_check;

// The entries of each writer (process p, entry n, line p * 1000 + n) as the
// log holds them, oldest first; false (with a failure) for a row of mixed or
// unknown entries.
bool EntriesByWriter(const check::Log& log, std::map<int, std::vector<int>>& byWriter) {
  for (const check::Row& row : check::OldestFirst(log)) {
    int writer = -1, n = -1;
    if (std::sscanf(row.description.c_str(), "process %d entry %d", &writer, &n) != 2) {
      ADD_FAILURE() << "unknown entry: " << row.description;
      return false;
    }
    if (row.line != std::to_string(writer * 1000 + n)) {
      ADD_FAILURE() << "a row of mixed entries: " << row.description << " with line " << row.line;
      return false;
    }
    byWriter[writer].push_back(n);
  }
  return true;
}

void ExpectEveryEntryInOrder(const std::map<int, std::vector<int>>& byWriter, int writers, int each) {
  for (int writer = 0; writer < writers; ++writer) {
    std::vector<int> expected;
    for (int n = 1; n <= each; ++n) expected.push_back(n);
    const auto found = byWriter.find(writer);
    EXPECT_TRUE(found != byWriter.end() && found->second == expected)
        << "process " << writer << " has " << (found == byWriter.end() ? 0 : found->second.size()) << " of "
        << each << " entries in the log, or out of order";
  }
}

std::string Message(int writer, int n) { return "process " + std::to_string(writer) + " entry " + std::to_string(n); }

TEST(Processes, EightProgramsRaisingAssertionsAtOnceKeepEveryEntry) {
  constexpr int kProcesses = 8;
  constexpr int kEach = 200;
  constexpr std::uint32_t kRows = 5000;
  eventlog_test::SettingsFolder settings;
  settings.writeRegistry(
      eventlog_test::SettingsRegistry({eventlog_test::ModeLine(2), eventlog_test::SizeLine(kRows)}));
  eventlog_test::ExpectAllSucceeded(eventlog_test::RunTogether(kProcesses, [](int writer) {
    for (int n = 1; n <= kEach; ++n)
      ReleaseAssert("false", Message(writer, n).c_str(), "processes.cpp", writer * 1000 + n);
    return 0;
  }));
  check::Log log;
  ASSERT_EQ(check::Check(eventlog_test::ReadBytes(settings.logFile()), &log), "");
  EXPECT_EQ(log.capacity, kRows);
  EXPECT_EQ(log.count, static_cast<std::uint32_t>(kProcesses * kEach)) << "entries lost";
  std::map<int, std::vector<int>> byWriter;
  ASSERT_TRUE(EntriesByWriter(log, byWriter));
  ExpectEveryEntryInOrder(byWriter, kProcesses, kEach);
  std::printf("[figures] processes: %d processes raised %d release assertions into one %u-row log at once; "
              "%u entries kept\n",
              kProcesses, kProcesses * kEach, kRows, log.count);
}

// One process writes entries while another opens the log again and again with
// another row count, so that each of its openings resizes the file under the
// writer. The writer follows each new file; nothing it wrote is lost.
TEST(Processes, ResizeWhileAnotherProcessWritesLeavesAWellFormedLog) {
  constexpr int kEntries = 400;
  constexpr std::uint32_t kRows = 1000;
  eventlog_test::ScopedEnvironment environment;
  if (const auto memory = eventlog_test::MemoryFileSystem()) environment.set("TMPDIR", *memory);
  eventlog_test::TempFolder folder;
  const WString path = folder.wide("shared.html");
  { InternalEventLog create(path, kRows, 0); }
  int running[2];
  ASSERT_EQ(pipe(running), 0);
  int counts[2];
  ASSERT_EQ(pipe(counts), 0);
  const auto codes = eventlog_test::RunTogether(2, [&](int role) {
    if (role == 0) {
      // The writer; it tells the resizer when it has ended.
      int failed = 0;
      {
        InternalEventLog log(path, kRows, 0);
        for (int n = 1; n <= kEntries && failed == 0; ++n) {
          const std::string text = Message(0, n);
          if (!log.addEvent(AbsTime(), 1000, "processes.cpp", n, text.c_str())) failed = n;
          if (n % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
      }
      if (failed != 0) std::fprintf(stderr, "entry %d was not written\n", failed);
      const char done = 1;
      return write(running[1], &done, 1) == 1 && failed == 0 ? 0 : 1;
    }
    // The resizer: 1500 rows, then 1000 again, until the writer has ended.
    int resizes = 0;
    for (;;) {
      pollfd ended{running[0], POLLIN, 0};
      if (poll(&ended, 1, 0) > 0 && resizes >= 4) break;
      {
        InternalEventLog log(path, resizes % 2 == 0 ? 1500 : kRows, 0);
        if (!log.isOpen()) return 2;
      }
      ++resizes;
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    { InternalEventLog last(path, kRows, 0); }
    if (write(counts[1], &resizes, sizeof resizes) != static_cast<ssize_t>(sizeof resizes)) return 3;
    return 0;
  });
  close(running[0]);
  close(running[1]);
  close(counts[1]);
  eventlog_test::ExpectAllSucceeded(codes);
  int resizes = 0;
  EXPECT_EQ(read(counts[0], &resizes, sizeof resizes), static_cast<ssize_t>(sizeof resizes));
  close(counts[0]);

  check::Log log;
  ASSERT_EQ(check::Check(eventlog_test::ReadBytes(folder.native("shared.html")), &log), "");
  EXPECT_EQ(log.capacity, kRows);
  std::map<int, std::vector<int>> byWriter;
  ASSERT_TRUE(EntriesByWriter(log, byWriter));
  ExpectEveryEntryInOrder(byWriter, 1, kEntries);
  std::printf("[figures] processes: %d entries written while another process resized the log %d times; "
              "%u entries kept\n",
              kEntries, resizes, log.count);
}

// Programs started at once on an empty application-data folder each create the
// log's folders; a folder that another of them made in between is as good as
// one of their own, so every one of them logs.
TEST(Processes, ProgramsStartedAtOnceOnAnEmptyFolderAllLog) {
  constexpr int kProcesses = 32;
  constexpr int kRounds = 3;
  int kept = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    eventlog_test::SettingsFolder settings;
    settings.writeRegistry(
        eventlog_test::SettingsRegistry({eventlog_test::ModeLine(2), eventlog_test::SizeLine(100)}));
    eventlog_test::ExpectAllSucceeded(eventlog_test::RunTogether(kProcesses, [](int writer) {
      ReleaseAssert("false", Message(writer, 1).c_str(), "processes.cpp", writer * 1000 + 1);
      return 0;
    }));
    check::Log log;
    ASSERT_EQ(check::Check(eventlog_test::ReadBytes(settings.logFile()), &log), "");
    EXPECT_EQ(log.count, static_cast<std::uint32_t>(kProcesses)) << "processes that did not log";
    std::map<int, std::vector<int>> byWriter;
    ASSERT_TRUE(EntriesByWriter(log, byWriter));
    ExpectEveryEntryInOrder(byWriter, kProcesses, 1);
    kept += static_cast<int>(log.count);
  }
  std::printf("[figures] processes: %d rounds of %d processes started at once on an empty folder; "
              "%d of %d logged\n",
              kRounds, kProcesses, kept, kRounds * kProcesses);
}

}  // namespace
