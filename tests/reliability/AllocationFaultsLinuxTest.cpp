// Every scenario run with its first task allocation failing, then its second,
// and so on until it completes: strings and paths, the list, the exception
// family, registry keys, the event log and release assertions in mode 2. Each
// run must end in the designed error path (std::bad_alloc where an operation
// passes it on, a false result where it reports failure, nothing at all where
// it swallows failure), leave no task block behind, and leave files that a
// later open reads correctly.
#include "Countdown.h"
#include "support/EventLogChecker.h"
#include "support/ReleaseAssertSettings.h"

#include "osdep/AbsTime.h"
#include "osdep/Exception.h"
#include "osdep/IntegerToString.h"
#include "osdep/InternalEventLog.h"
#include "osdep/RegKey.h"
#include "osdep/ReleaseAssert.h"
#include "osdep/TaskString.h"
#include "osdep/WStringList.h"
#include "osdep/path.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

namespace {

using qv::brel::AString;
using qv::brel::WString;
using qv::brel::WStringList;
using namespace qv::brel::osdep;
using reliability::AllocationCountdown;
using reliability::ReportFigures;
namespace check = eventlog_check;
namespace control = qv_platform_testing;

std::string Narrow(const WString& text) { return AString(text).c_str(); }

class AllocationFaults : public testing::Test {
 protected:
  void SetUp() override {
    control::ResetTaskAllocatorControls();
    control::SetLocaleInfo(LOCALE_SSHORTDATE, "yyyy-MM-dd");
    control::SetLocaleInfo(LOCALE_STIMEFORMAT, "HH:mm:ss");
    control::SetLocaleInfo(LOCALE_SDECIMAL, ".");
  }
  void TearDown() override {
    control::ResetTaskAllocatorControls();
    control::ResetLocaleInfo();
  }
};

// Paths and texts as the event log builds them: joins, the file-name part,
// conversions both ways, concatenation, search and numbers.
TEST_F(AllocationFaults, StringsAndPaths) {
  for (bool persistent : {false, true}) {
    const auto figures = AllocationCountdown(
        [](reliability::Fault& fault) {
          fault.arm();
          try {
            const WString folder = JoinPath(WString(QV_W("Z:\\var\\lib")), WString(QV_W("Brel\\Error Logs\\")));
            WString name = FileNamePart(WString("Z:\\opt\\bin\\wire.bench.exe"));
            name = name.substr(0, name.find(QV_W('.')));
            name.append(QV_W(".html"));
            const WString path = JoinPath(folder, name);
            const AString narrow(path);
            const AString line = AString("row ") + AString(IntegerToString(685, 10)) + " of " + narrow;
            fault.disarm();
            EXPECT_EQ(Narrow(path), "Z:\\var\\lib\\Brel\\Error Logs\\wire.html");
            EXPECT_EQ(std::string(line.c_str()), "row 685 of Z:\\var\\lib\\Brel\\Error Logs\\wire.html");
            EXPECT_EQ(line.rfind("\\"), 37u);
          } catch (const std::bad_alloc&) {
          }
        },
        persistent);
    ReportFigures(persistent ? "strings, persistent" : "strings, transient", figures);
    EXPECT_GT(figures.faults, 5);
  }
}

// A list that grows past several capacities; a refused growth leaves the list
// as it was.
TEST_F(AllocationFaults, List) {
  for (bool persistent : {false, true}) {
    const auto figures = AllocationCountdown(
        [](reliability::Fault& fault) {
          WStringList list;
          list.push_back(WString(QV_W("first")));
          fault.arm();
          WStringList::size_type done = 1;
          try {
            for (std::uint32_t i = 1; i < 20; ++i) {
              list.push_back(WString(QV_W("item ")) + IntegerToString(i, 10));
              done = list.size();
            }
          } catch (const std::bad_alloc&) {
            EXPECT_EQ(list.size(), done) << "a refused push changed the list";
          }
          fault.disarm();
          ASSERT_EQ(list.size(), done);
          EXPECT_EQ(Narrow(list[0]), "first");
          for (WStringList::size_type i = 1; i < list.size(); ++i)
            EXPECT_EQ(Narrow(list[i]), "item " + std::to_string(i));
        },
        persistent);
    ReportFigures(persistent ? "list, persistent" : "list, transient", figures);
    EXPECT_GT(figures.faults, 10);
  }
}

// The exception kinds that carry text: made, thrown at a site, copied and
// caught. A refused allocation while the text is made throws std::bad_alloc
// instead; a made exception always has its text.
TEST_F(AllocationFaults, Exceptions) {
  for (bool persistent : {false, true}) {
    const auto figures = AllocationCountdown(
        [](reliability::Fault& fault) {
          fault.arm();
          const char kSourceFile[] = "osdep\\Reliability";
          // Texts are kept in std::string (the ordinary heap), so keeping them
          // meets no failure.
          std::string denied, accessDenied, copied, posix;
          int osError = 0;
          try {
            QV_THROW(WinError(5));
          } catch (const WinError& e) {
            denied = e.what();
            osError = e.osError();
          } catch (const std::bad_alloc&) {
          }
          try {
            QV_THROW(qv::brel::exception::AccessDenied(WString(QV_W("Z:\\no\\such"))));
          } catch (const qv::brel::exception::AccessDenied& e) {
            accessDenied = e.what();
            try {
              const qv::brel::exception::AccessDenied copy(e);
              copied = copy.what();
            } catch (const std::bad_alloc&) {
              copied = accessDenied;  // a copy refused: nothing to compare
            }
          } catch (const std::bad_alloc&) {
          }
          try {
            errno = ENOENT;
            QV_THROW(PosixError());
          } catch (const PosixError& e) {
            posix = e.what();
          } catch (const std::bad_alloc&) {
          }
          fault.disarm();
          if (!denied.empty()) {
            EXPECT_EQ(denied, "Access is denied");
            EXPECT_EQ(osError, 5);
          }
          if (!accessDenied.empty()) {
            EXPECT_EQ(accessDenied, "Access denied: Z:\\no\\such");
            EXPECT_EQ(copied, accessDenied);
          }
          if (!posix.empty()) {
            EXPECT_EQ(posix, "No such file or directory");
          }
        },
        persistent);
    ReportFigures(persistent ? "exceptions, persistent" : "exceptions, transient", figures);
    EXPECT_GT(figures.faults, 0);
  }
}

// Registry keys: open, read a string and a DWORD, read a missing value, and
// open a missing key. A refusal gives std::bad_alloc, never a wrong value.
TEST_F(AllocationFaults, Registry) {
  eventlog_test::SettingsFolder settings;
  settings.writeRegistry(eventlog_test::SettingsRegistry(
      {eventlog_test::ModeLine(2), eventlog_test::SizeLine(7), "\"Name\"=\"Quorvane Brel\""}));
  for (bool persistent : {false, true}) {
    const auto figures = AllocationCountdown(
        [](reliability::Fault& fault) {
          fault.arm();
          try {
            RegKey key(1, WString(QV_W("Common\\Brel Shared")), true, false);
            const std::uint32_t mode = key.getDWORD(WString(QV_W("ShowReleaseAsserts")));
            const std::uint32_t rows = key.getDWORD(WString(QV_W("ReleaseAssertLogFileSize")));
            const WString name = key.getString(WString(QV_W("Name")));
            bool missing = false;
            try {
              key.getDWORD(WString(QV_W("Missing")));
            } catch (const WinError&) {
              missing = true;
            }
            EXPECT_EQ(mode, 2u);
            EXPECT_EQ(rows, 7u);
            EXPECT_TRUE(std::u16string(name.begin(), name.end()) == u"Quorvane Brel");
            EXPECT_TRUE(missing);
          } catch (const std::bad_alloc&) {
          }
          try {
            RegKey missing(1, WString(QV_W("Common\\No Such Key")), true, false);
            ADD_FAILURE() << "a missing key opened";
          } catch (const WinError&) {
          } catch (const std::bad_alloc&) {
          }
          fault.disarm();
        },
        persistent);
    ReportFigures(persistent ? "registry, persistent" : "registry, transient", figures);
    EXPECT_GT(figures.faults, 5);
  }
}

// The event log: opened on an existing file, resized, written past a wrap.
// addEvent reports a refusal as false and writes nothing for it; the
// constructor passes std::bad_alloc on or opens. Afterwards the file is exact
// and holds, in order, every entry that was reported written.
TEST_F(AllocationFaults, EventLog) {
  eventlog_test::TempFolder folder;
  const WString path = folder.wide("log.html");
  const std::string file = folder.native("log.html");
  for (bool persistent : {false, true}) {
    const auto figures = AllocationCountdown(
        [&](reliability::Fault& fault) {
          std::remove(file.c_str());
          {
            InternalEventLog seed(path, 5, 0);
            ASSERT_TRUE(seed.isOpen());
            for (int i = 1; i <= 3; ++i)
              ASSERT_TRUE(seed.addEvent(AbsTime::FromParts(3029529600LL + i, 0), 1000, "seed.cpp", i,
                                        ("entry " + std::to_string(i)).c_str()));
          }
          std::vector<std::string> written = {"entry 1", "entry 2", "entry 3"};
          fault.arm();
          try {
            InternalEventLog log(path, 4, 0);  // a resize: the newest 3 are kept
            ASSERT_TRUE(log.isOpen());
            for (int i = 4; i <= 9; ++i) {
              const std::string text = "entry " + std::to_string(i);
              if (log.addEvent(AbsTime::FromParts(3029529600LL + i, 1u << 31), 1000, "m.cpp", i, text.c_str()))
                written.push_back(text);
            }
          } catch (const std::bad_alloc&) {
          }
          fault.disarm();
          check::Log log;
          const std::string bytes = eventlog_test::ReadBytes(file);
          const std::string problem = check::Check(bytes, &log);
          ASSERT_EQ(problem, "");
          const std::vector<check::Row> entries = check::OldestFirst(log);
          const std::size_t expected = std::min<std::size_t>(written.size(), log.capacity);
          ASSERT_EQ(entries.size(), expected);
          for (std::size_t i = 0; i < expected; ++i)
            EXPECT_EQ(entries[i].description, written[written.size() - expected + i]);
          { InternalEventLog again(path, log.capacity, 0); }
          EXPECT_EQ(eventlog_test::ReadBytes(file), bytes) << "a later open changed the file";
        },
        persistent);
    ReportFigures(persistent ? "event log, persistent" : "event log, transient", figures);
    EXPECT_GT(figures.faults, 5);
  }
}

// Release assertions in mode 2, each countdown step in a child process of its
// own (the process keeps its log object): three assertions with the n-th task
// request failing. The assertion never fails its caller; a log file that was
// made is exact, has the 6 rows of the setting (or the default 1000 when the
// setting could not be read) and holds the assertions in order.
TEST_F(AllocationFaults, ReleaseAssertionsInMode2) {
  eventlog_test::SettingsFolder settings;
  settings.writeRegistry(eventlog_test::SettingsRegistry({eventlog_test::ModeLine(2), eventlog_test::SizeLine(6)}));
  const auto figures = reliability::Countdown("task request", false, 4999, [&](long n, long& calls) {
    std::remove(settings.logFile().c_str());
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe[0]);
      const long live = control::LiveTaskBlocks();
      control::FailTaskAllocation(n);
      for (int i = 1; i <= 3; ++i) ReleaseAssert("false", ("assertion " + std::to_string(i)).c_str(), "ra.cpp", i);
      long report[2] = {control::TaskAllocationRequests(), control::LiveTaskBlocks() - live};
      control::ResetTaskAllocatorControls();
      (void)!write(pipe[1], report, sizeof report);
      _exit(0);
    }
    close(pipe[1]);
    long report[2] = {0, 0};
    const bool reported = read(pipe[0], report, sizeof report) == static_cast<ssize_t>(sizeof report);
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(reported && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not finish";
    // The process's log stays open to its end; its object is ordinary heap.
    EXPECT_EQ(report[1], 0) << "task blocks left after the assertions";
    calls = report[0];
    if (eventlog_test::Exists(settings.logFile())) {
      check::Log log;
      const std::string bytes = eventlog_test::ReadBytes(settings.logFile());
      ASSERT_EQ(check::Check(bytes, &log), "");
      // A refusal while the row count is read leaves the default of 1000.
      EXPECT_TRUE(log.capacity == 6u || log.capacity == 1000u) << log.capacity;
      int last = 0;
      for (const check::Row& row : check::OldestFirst(log)) {
        const int number = std::atoi(row.description.c_str() + std::strlen("assertion "));
        EXPECT_GT(number, last) << "entries out of order";
        last = number;
      }
    }
  });
  ReportFigures("release assertions in mode 2", figures);
  EXPECT_GT(figures.faults, 5);
}

}  // namespace
