// The event log with its n-th _write, _lseek or _read failing, once
// (transient) or from then on (persistent), for n = 1, 2, ... until a run
// completes without meeting the failure. The run opens a log of 4 rows that
// holds 2 entries, writes 5 more (past a wrap), closes it, then opens it with
// 3 rows (a rebuild) and writes one more. Every run must end in the designed
// error path: no crash, no exception, no task block left; a later open finds
// a log whose layout is sound and whose entries are in the order they were
// written, with at most the entries whose writing failed missing, and none
// misread.
#include "Countdown.h"
#include "support/EventLogChecker.h"
#include "support/EventLogFiles.h"

#include "osdep/AbsTime.h"
#include "osdep/InternalEventLog.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using qv::brel::WString;
using qv::brel::osdep::AbsTime;
using qv::brel::osdep::InternalEventLog;
using reliability::FileCallCountdown;
using reliability::ReportFigures;
namespace check = eventlog_check;
namespace control = qv_platform_testing;

struct Kind {
  const char* name;
  control::FileCall call;
};

class FileFaults : public testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    control::ResetFileControls();
    control::SetLocaleInfo(LOCALE_SSHORTDATE, "yyyy-MM-dd");
    control::SetLocaleInfo(LOCALE_STIMEFORMAT, "HH:mm:ss");
    control::SetLocaleInfo(LOCALE_SDECIMAL, ".");
  }
  void TearDown() override {
    control::ResetFileControls();
    control::ResetLocaleInfo();
  }

  eventlog_test::TempFolder folder_;
};

bool Add(InternalEventLog& log, int n) {
  const std::string text = "entry " + std::to_string(n);
  return log.addEvent(AbsTime::FromParts(3029529600LL + n, 0), 1000, "faults.cpp", n, text.c_str());
}

int Number(const check::Row& row) { return std::atoi(row.description.c_str() + 6); }

TEST_P(FileFaults, EventLogSurvivesEveryFailingCall) {
  const std::string file = folder_.native("faults.html");
  const WString path = folder_.wide("faults.html");
  for (bool persistent : {false, true}) {
    const auto figures = FileCallCountdown(
        [&](reliability::Fault& fault) {
          std::remove(file.c_str());
          {
            InternalEventLog seed(path, 4, 0);
            ASSERT_TRUE(seed.isOpen());
            ASSERT_TRUE(Add(seed, 1));
            ASSERT_TRUE(Add(seed, 2));
          }
          fault.arm();
          bool lastWritten = false;
          {
            InternalEventLog log(path, 4, 0);
            for (int n = 3; n <= 7; ++n) Add(log, n);
          }
          {
            InternalEventLog resized(path, 3, 0);
            lastWritten = Add(resized, 8);
          }
          fault.disarm();

          // A later process opens the file as it was left.
          { InternalEventLog later(path, 3, 0); }
          const std::string bytes = eventlog_test::ReadBytes(file);
          check::Log log;
          const std::string problem = check::Check(bytes, &log, check::Rules::Interrupted);
          ASSERT_EQ(problem, "");
          EXPECT_EQ(log.capacity, 3u);
          int last = 0;
          for (const check::Row& row : check::OldestFirst(log)) {
            const int number = Number(row);
            EXPECT_GT(number, last) << "entries out of order or repeated";
            EXPECT_EQ(row.description, "entry " + std::to_string(number));
            EXPECT_EQ(row.line, std::to_string(number)) << "a row of mixed entries";
            last = number;
          }
          if (lastWritten) {
            EXPECT_EQ(last, 8) << "the last entry reported written is not the newest";
          }
        },
        GetParam().call, persistent, "faults.html");
    ReportFigures(std::string("event log, ") + GetParam().name + (persistent ? ", persistent" : ", transient"),
                  figures);
    EXPECT_GT(figures.faults, 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, FileFaults,
                         testing::Values(Kind{"_write", control::FileCall::Write},
                                         Kind{"_lseek", control::FileCall::Seek},
                                         Kind{"_read", control::FileCall::Read}),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name + 1); });

// A read that fails when the log is opened is a failure of the file system,
// not a sign of a file too short to be a log: the entries must not be lost.
TEST_F(FileFaults, FailedReadOnOpeningKeepsTheEntries) {
  const std::string file = folder_.native("kept.html");
  const WString path = folder_.wide("kept.html");
  {
    InternalEventLog seed(path, 4, 0);
    ASSERT_TRUE(Add(seed, 1));
    ASSERT_TRUE(Add(seed, 2));
  }
  const std::string before = eventlog_test::ReadBytes(file);
  for (long n = 1; n <= 3; ++n) {
    SCOPED_TRACE(testing::Message() << "read " << n << " fails");
    control::FailFileCall(control::FileCall::Read, n, false, "kept.html");
    { InternalEventLog log(path, 4, 0); }
    control::ResetFileControls();
    EXPECT_TRUE(eventlog_test::ReadBytes(file) == before) << "the log was changed";
  }
}

}  // namespace

namespace {

// A writer that stopped after an entry's row and before its counters left the
// marker on the row after the newest (the row may even be torn, its start new
// and its rest old): a later open blanks that row, so that the entry being
// written is lost but nothing is read as an entry it is not. One that stopped
// after taking the marker off the newest row and before writing the next
// leaves no marker: a later open puts it back.
TEST_F(FileFaults, InterruptedEntryIsDroppedAndTheMarkerKept) {
  struct Case {
    const char* name;
    std::uint32_t count, current, capacity;
    std::vector<int> rows;  // entry number per row, 0 for blank
    std::uint32_t marked;   // the row with the marker
    std::uint32_t count2, current2;
    std::vector<int> oldestFirst;
  };
  const Case cases[] = {
      {"before a wrap", 2, 2, 4, {1, 2, 3, 0}, 3, 2, 2, {1, 2}},
      {"the wrap itself", 3, 3, 3, {4, 2, 3}, 1, 3, 3, {2, 3}},
      {"after a wrap", 3, 1, 3, {4, 5, 3}, 2, 3, 1, {3, 4}},
      {"first entry of a new log", 0, 4, 4, {1, 0, 0, 0}, 1, 0, 4, {}},
      {"first entry of a log rebuilt empty", 0, 0, 2, {1, 0}, 1, 0, 0, {}},
      {"nothing interrupted", 2, 2, 4, {1, 2, 0, 0}, 2, 2, 2, {1, 2}},
      {"stopped after the newest row lost its marker", 2, 2, 4, {1, 2, 0, 0}, 0, 2, 2, {1, 2}},
      {"the same after a wrap", 3, 2, 3, {4, 5, 3}, 0, 3, 2, {3, 4, 5}},
  };
  const std::string file = folder_.native("stale.html");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    eventlog_test::ExpectedLog stored(c.count, c.current, c.capacity);
    for (std::uint32_t k = 1; k <= c.capacity; ++k)
      if (c.rows[k - 1] != 0) stored.set(k, eventlog_test::Entry(c.rows[k - 1]));
    stored.mark(c.marked);
    eventlog_test::WriteBytes(file, stored.bytes());
    { InternalEventLog log(folder_.wide("stale.html"), c.capacity, 0); }
    check::Log log;
    ASSERT_EQ(check::Check(eventlog_test::ReadBytes(file), &log, check::Rules::Interrupted), "");
    EXPECT_EQ(log.count, c.count2);
    for (std::uint32_t k = 1; k <= log.capacity; ++k)
      EXPECT_EQ(log.rows[k - 1].marked, log.count > 0 && k == log.current) << "row " << k;
    EXPECT_EQ(log.current, c.current2);
    std::vector<int> numbers;
    for (const check::Row& row : check::OldestFirst(log)) numbers.push_back(std::atoi(row.description.c_str() + 6));
    EXPECT_EQ(numbers, c.oldestFirst);
  }
}

// A ring of one row: every entry rewrites the one row. A writer stopped
// after any of an entry's writes (its writes failing from the n-th on, as a
// kill would stop it) must leave a log that a later open finds with its gold
// row whenever it holds an entry.
TEST_F(FileFaults, RingOfOneRowKeepsItsGoldRowWhereverAnEntryStops) {
  const std::string file = folder_.native("one.html");
  const WString path = folder_.wide("one.html");
  const auto figures = FileCallCountdown(
      [&](reliability::Fault& fault) {
        std::remove(file.c_str());
        {
          InternalEventLog seed(path, 1, 0);
          ASSERT_TRUE(Add(seed, 1));
        }
        fault.arm();
        {
          InternalEventLog log(path, 1, 0);
          Add(log, 2);
        }
        fault.disarm();
        { InternalEventLog later(path, 1, 0); }
        check::Log log;
        ASSERT_EQ(check::Check(eventlog_test::ReadBytes(file), &log, check::Rules::Exact), "");
        EXPECT_EQ(log.count, 1u);
        EXPECT_TRUE(log.rows[0].marked) << "the ring's one entry lost its gold row";
      },
      control::FileCall::Write, true, "one.html");
  ReportFigures("event log of one row, _write, persistent", figures);
}

}  // namespace
