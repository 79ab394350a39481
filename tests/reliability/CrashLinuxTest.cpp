// Crash consistency of the event log: a child process raises release
// assertions in mode 2 in a loop, telling the parent the number of each one
// that returned; the parent kills it with SIGKILL at a random moment, many
// times over, each child continuing the same file. After every kill the file
// keeps its size and layout; a later open finds one gold row, the newest, and
// entries in the order they were raised; every assertion that returned is
// there (unless the ring has moved past it) and at most the one being written
// when the kill came is missing, its row blank (a kill inside a write that
// crosses a page of the file can tear that row).
//
// Resizes killed with SIGKILL: a full log of 1000 rows is opened with 99999
// rows, or with 500, by a child that is killed at a random moment of the
// resize; the file must then be the old log or the resized one, whole, every
// kept entry in it.
#include "support/EventLogChecker.h"
#include "support/EventLogFiles.h"
#include "support/EventLogProcesses.h"
#include "support/ReleaseAssertSettings.h"

#include "osdep/AbsTime.h"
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
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using qv::brel::WString;
using qv::brel::osdep::AbsTime;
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

// Resizes killed at random moments, in worker processes side by side (each
// with a folder of its own, on a memory file system when there is one, since
// a grown log is 68 MB). A worker answers on its report file: "ok" and its
// counts, or what went wrong.
struct ResizeKind {
  const char* name;
  std::uint32_t rows;
};
constexpr ResizeKind kResizeKinds[] = {{"grow", 99999}, {"shrink", 500}};
constexpr std::uint32_t kFullRows = 1000;
constexpr int kResizeWorkers = 4;
constexpr int kKillsPerKind = 150;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Whether bytes are the full log resized to rows rows: the newest
// min(1000, rows) entries in order, the newest gold. Empty when they are,
// otherwise what is wrong.
std::string ResizedProblem(const std::string& bytes, std::uint32_t rows) {
  check::Log log;
  const std::string problem = check::Check(bytes, &log, check::Rules::Exact);
  if (!problem.empty()) return problem;
  if (log.capacity != rows) return "capacity " + std::to_string(log.capacity);
  const auto entries = check::OldestFirst(log);
  const std::uint32_t kept = std::min(kFullRows, rows);
  if (entries.size() != kept) return std::to_string(entries.size()) + " entries kept";
  for (std::uint32_t i = 0; i < kept; ++i)
    if (entries[i].description != "entry " + std::to_string(kFullRows - kept + 1 + i))
      return "entry " + std::to_string(i) + " is " + entries[i].description;
  return "";
}

// A whole file in one read (a grown log is 68 MB).
std::string ReadWhole(const std::string& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return "";
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A child that resizes the log at path to rows rows; it writes one byte to
// signals before the resize and one after it. Answers its process id.
pid_t StartResize(const WString& path, std::uint32_t rows, int signals[2]) {
  if (pipe(signals) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(signals[0]);
    const char byte = 1;
    if (write(signals[1], &byte, 1) != 1) _exit(1);
    { InternalEventLog log(path, rows, 0); }
    if (write(signals[1], &byte, 1) != 1) _exit(1);
    _exit(0);
  }
  close(signals[1]);
  return child;
}

// One worker: kills resizes of each kind, each started from the full log. A
// resize copies rows byte for byte, so the file a kill leaves must be the old
// log or, byte for byte, the one that a resize run to its end made (which the
// checker looks at once).
std::string RunResizeWorker(const std::string& folder, const std::string& full, int kills, unsigned seed) {
  const std::string file = folder + "/resized.html";
  const WString path(qv_test::WindowsPath(file).c_str());
  std::mt19937 random(seed);
  std::string counts;
  for (const ResizeKind& kind : kResizeKinds) {
    // The length of a resize in a child that is not killed, so that kills
    // land inside it.
    eventlog_test::WriteBytes(file, full);
    int signals[2];
    const pid_t whole = StartResize(path, kind.rows, signals);
    char byte;
    const bool begun = whole > 0 && read(signals[0], &byte, 1) == 1;
    const auto start = std::chrono::steady_clock::now();
    const bool ended = begun && read(signals[0], &byte, 1) == 1;
    const double length = Seconds(std::chrono::steady_clock::now() - start);
    close(signals[0]);
    if (whole > 0) waitpid(whole, nullptr, 0);
    if (!ended) return "a resize that is not killed did not end";
    const std::string resized = ReadWhole(file);
    const std::string problem = ResizedProblem(resized, kind.rows);
    if (!problem.empty()) return std::string("a resize that ran to its end: ") + problem;
    std::uniform_real_distribution<double> delay(0.0, length * 1.25);
    int old = 0, done = 0;
    for (int kill = 0; kill < kills; ++kill) {
      eventlog_test::WriteBytes(file, full);
      const pid_t child = StartResize(path, kind.rows, signals);
      const bool started = child > 0 && read(signals[0], &byte, 1) == 1;
      std::this_thread::sleep_for(std::chrono::duration<double>(delay(random)));
      if (child > 0) {
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
      close(signals[0]);
      if (!started) return "the child did not start";
      const std::string left = ReadWhole(file);
      if (left == full) {
        ++old;
      } else if (left == resized) {
        ++done;
      } else {
        return std::string(kind.name) + " killed " + std::to_string(kill) +
               ": neither the old log nor the resized one (" + ResizedProblem(left, kind.rows) + ")";
      }
    }
    // The next opening removes a ring that a killed resize left beside the log.
    { InternalEventLog later(path, kind.rows, 0); }
    if (std::filesystem::exists(file + ".new")) return "a ring was left beside the log";
    counts += " " + std::string(kind.name) + " " + std::to_string(old) + " " + std::to_string(done) + " " +
              std::to_string(static_cast<long>(length * 1e6));
  }
  return "ok" + counts;
}

TEST(Crash, KillsDuringResizesLoseNoKeptRow) {
  eventlog_test::ScopedEnvironment environment;
  if (const auto memory = eventlog_test::MemoryFileSystem()) environment.set("TMPDIR", *memory);
  eventlog_test::TempFolder folder;
  std::string full;
  {
    const std::string file = folder.native("full.html");
    InternalEventLog log(folder.wide("full.html"), kFullRows, 0);
    for (std::uint32_t n = 1; n <= kFullRows; ++n) {
      const eventlog_test::Row row = eventlog_test::Entry(static_cast<int>(n));
      ASSERT_TRUE(log.addEvent(AbsTime(), 1000, row.module.c_str(), static_cast<std::int32_t>(n),
                               row.description.c_str()));
    }
    full = eventlog_test::ReadBytes(file);
  }
  std::vector<pid_t> workers;
  for (int w = 0; w < kResizeWorkers; ++w) {
    const std::string own = folder.native("worker" + std::to_string(w));
    std::filesystem::create_directory(own);
    const pid_t worker = fork();
    ASSERT_GE(worker, 0);
    if (worker == 0) {
      const std::string report = RunResizeWorker(own, full, kKillsPerKind / kResizeWorkers + (w < kKillsPerKind % kResizeWorkers),
                                                 20270101u + static_cast<unsigned>(w));
      std::ofstream(own + "/report.txt") << report;
      _exit(0);
    }
    workers.push_back(worker);
  }
  int old[2] = {0, 0}, resized[2] = {0, 0};
  long lengths[2] = {0, 0};
  for (int w = 0; w < kResizeWorkers; ++w) {
    int status = 0;
    waitpid(workers[static_cast<std::size_t>(w)], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << w;
    std::istringstream report(eventlog_test::ReadBytes(folder.native("worker" + std::to_string(w) + "/report.txt")));
    std::string word;
    report >> word;
    if (word != "ok") {
      ADD_FAILURE() << "worker " << w << ": " << report.str();
      continue;
    }
    for (int k = 0; k < 2; ++k) {
      std::string name;
      int o = 0, r = 0;
      long length = 0;
      report >> name >> o >> r >> length;
      old[k] += o;
      resized[k] += r;
      lengths[k] = std::max(lengths[k], length);
    }
  }
  for (int k = 0; k < 2; ++k)
    std::printf("[figures] crash consistency: %d kills while a full %u-row log was resized to %u rows (a resize "
                "takes about %ld us): %d left the old log, %d the resized one, none anything else\n",
                old[k] + resized[k], kFullRows, kResizeKinds[k].rows, lengths[k], old[k], resized[k]);
}

}  // namespace
