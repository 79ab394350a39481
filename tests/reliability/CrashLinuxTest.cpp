// Crash consistency of the event log: a child process raises release
// assertions in mode 2 in a loop, telling the parent the number of each one
// that returned; the parent kills it with SIGKILL at a random moment, many
// times over, each child continuing the same file. After every kill the file
// keeps its size and layout; a later open finds one gold row, the newest, and
// entries in the order they were raised; every assertion that returned is
// there (unless the ring has moved past it) and at most the one being written
// when the kill came is missing, its row blank (a kill inside a write that
// crosses a page of the file can tear that row).
#include "support/EventLogChecker.h"
#include "support/ReleaseAssertSettings.h"

#include "osdep/InternalEventLog.h"
#include "osdep/ReleaseAssert.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace {

using qv::brel::WString;
using qv::brel::osdep::InternalEventLog;
namespace check = eventlog_check;

constexpr std::uint32_t kRows = 8;
constexpr int kKills = 200;

// The child: assertions numbered from first on, each number written to the
// pipe once the assertion has returned.
[[noreturn]] void RaiseForever(int first, int ack) {
  for (int n = first;; ++n) {
    qv::brel::osdep::ReleaseAssert("false", ("assertion " + std::to_string(n)).c_str(), "crash.cpp", n);
    if (write(ack, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(1);
  }
}

// Reads the numbers the child has acknowledged so far, waiting at most
// waitMicroseconds for more; answers the last one (or last unchanged).
int DrainAcks(int fd, int last, int waitMicroseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(waitMicroseconds);
  for (;;) {
    int n;
    while (read(fd, &n, sizeof n) == static_cast<ssize_t>(sizeof n)) last = n;
    if (std::chrono::steady_clock::now() >= until) return last;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

TEST(Crash, SigkillAtRandomMomentsLosesAtMostTheEntryBeingWritten) {
  eventlog_test::SettingsFolder settings;
  settings.writeRegistry(
      eventlog_test::SettingsRegistry({eventlog_test::ModeLine(2), eventlog_test::SizeLine(kRows)}));
  const std::string file = settings.logFile();
  const WString path(qv_test::WindowsPath(file).c_str());
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay(0, 3000);  // microseconds after the first acknowledgement

  std::set<int> unacknowledged;  // numbers that may have been being written at a kill
  int lastAcknowledged = 0;
  int killsMidEntry = 0;
  int acknowledgedTotal = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(testing::Message() << "kill " << kill);
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_NONBLOCK), 0);
    const int first = lastAcknowledged + 2;  // the one after the last may be in the file
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe[0]);
      fcntl(pipe[1], F_SETFL, 0);
      RaiseForever(first, pipe[1]);
    }
    close(pipe[1]);
    // Wait for the first acknowledgement, then let it run a random while.
    int last = first - 1;
    while (last < first) {
      pollfd waiting{pipe[0], POLLIN, 0};
      ASSERT_GT(poll(&waiting, 1, 10000), 0) << "the child acknowledged nothing";
      last = DrainAcks(pipe[0], last, 0);
    }
    last = DrainAcks(pipe[0], last, delay(random));
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    last = DrainAcks(pipe[0], last, 0);  // what it acknowledged before dying
    close(pipe[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    acknowledgedTotal += last - first + 1;
    lastAcknowledged = last;
    unacknowledged.insert(last + 1);

    // The file as the kill left it: its size and layout.
    const std::string left = eventlog_test::ReadBytes(file);
    ASSERT_EQ(left.size(), check::FileSize(kRows));
    ASSERT_EQ(check::Check(left, nullptr, check::Rules::Interrupted), "");
    // A later open finds an exact log.
    { InternalEventLog later(path, kRows, 0); }
    const std::string opened = eventlog_test::ReadBytes(file);
    if (opened != left) ++killsMidEntry;
    // The entry being written may have left a blank row where the oldest was.
    check::Log log;
    ASSERT_EQ(check::Check(opened, &log, check::Rules::Interrupted), "");
    for (std::uint32_t k = 1; k <= kRows; ++k)
      ASSERT_EQ(log.rows[k - 1].marked, k == log.current) << "one gold row, the newest: row " << k;
    const auto describe = [](const std::string& bytes) {
      check::Log l;
      check::Check(bytes, &l, check::Rules::Layout);
      std::string text = "count " + std::to_string(l.count) + " current " + std::to_string(l.current) + ":";
      for (const check::Row& row : l.rows) text += " " + row.line + (row.marked ? "*" : "");
      return text;
    };
    SCOPED_TRACE("left by the kill: " + describe(left) + "; after opening: " + describe(opened));
    if (std::getenv("QV_CRASH_TRACE"))
      std::printf("kill %d first %d last %d left %s opened %s\n", kill, first, last, describe(left).c_str(),
                  describe(opened).c_str());
    int previous = 0;
    for (const check::Row& row : check::OldestFirst(log)) {
      const int n = std::atoi(row.description.c_str() + 10);
      ASSERT_EQ(row.description, "assertion " + std::to_string(n));
      ASSERT_EQ(row.line, std::to_string(n)) << "a row of mixed entries";
      if (previous != 0) {
        ASSERT_GT(n, previous) << "entries out of order";
        for (int missing = previous + 1; missing < n; ++missing)
          ASSERT_TRUE(unacknowledged.count(missing) != 0)
              << "assertion " << missing << " returned but is not in the log";
      }
      previous = n;
    }
    ASSERT_TRUE(previous == last || previous == last + 1) << "newest " << previous << ", last returned " << last;
    if (log.count == kRows) {
      EXPECT_GE(check::OldestFirst(log).size(), kRows - 1) << "more than the row being written is blank";
    }
  }
  std::printf("[figures] crash consistency: %d kills survived (%d of them mid-entry, mended on opening), "
              "%d assertions returned, ring of %u rows\n",
              kKills, killsMidEntry, acknowledgedTotal, kRows);
  testing::Test::RecordProperty("kills", kKills);
}

}  // namespace
