// The qv-eventlog program itself on Linux: the wrapped ring that the README
// shows beside its browser picture (the same log as the browser test makes),
// exit statuses and the split between standard output and standard error, a
// FIFO refused without waiting on it, and --since with the writer's formats
// from the environment.
#include "EventLogTool.h"

#include "platform/testing.h"
#include "support/EventLogFiles.h"
#include "support/WrappedRingSample.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class Program : public ::testing::Test {
 protected:
  // The wrapped ring of the README (the browser test renders the same one).
  void SetUp() override { eventlog_sample::WriteWrappedRing(folder_.wide("wrapped.html")); }
  void TearDown() override { qv_platform_testing::ResetLocaleInfo(); }

  struct Result {
    int status = -1;
    std::string out, err;
  };
  // Runs the program with the arguments (already quoted for the shell).
  Result run(const std::string& arguments, const std::string& environment = "") {
    const std::string out = folder_.native("out.txt"), err = folder_.native("err.txt");
    const std::string command = environment + " timeout 60 " + Quoted(QV_EVENTLOG_PROGRAM) + " " + arguments +
                                " >" + Quoted(out) + " 2>" + Quoted(err);
    const int raw = std::system(command.c_str());
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = eventlog_test::ReadBytes(out);
    result.err = eventlog_test::ReadBytes(err);
    return result;
  }
  std::string file() const { return Quoted(folder_.native("wrapped.html")); }

  eventlog_test::TempFolder folder_;
};

TEST_F(Program, PrintsTheWrappedRingTheReadmeShows) {
  const Result result = run(file());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, eventlog_test::ReadBytes(QV_EVENTLOG_TEST_DATA "/wrapped-ring.txt"));
  EXPECT_EQ(result.err, "");
}

TEST_F(Program, ExitStatusesAndWhereTheTextsGo) {
  eventlog_test::WriteBytes(folder_.native("page.html"), "<html></html>\n");
  std::string damaged = eventlog_test::ReadBytes(folder_.native("wrapped.html"));
  damaged[eventlog_layout::kFirstRow + 118] = 'X';
  eventlog_test::WriteBytes(folder_.native("damaged.html"), damaged);
  ASSERT_EQ(mkfifo(folder_.native("fifo").c_str(), 0600), 0);

  const struct {
    std::string arguments;
    int status;
    std::string out, err;  // the start of each
  } cases[] = {
      {"--check " + file(), 0, folder_.native("wrapped.html") + ": a valid event log: 6 rows, 6 entries", ""},
      {"--check " + Quoted(folder_.native("damaged.html")), 1,
       folder_.native("damaged.html") + ": a damaged event log:\n  row 1: its markup at offset 118 differs", ""},
      {Quoted(folder_.native("page.html")), 2, "", "qv-eventlog: " + folder_.native("page.html") + " is not an"},
      {Quoted(folder_.native("fifo")), 2, "", "qv-eventlog: " + folder_.native("fifo") + " is not a regular file"},
      {"--newest", 2, "", "qv-eventlog: --newest needs a value"},
      {"--help", 0, "usage: qv-eventlog", ""},
  };
  for (const auto& c : cases) {
    const Result result = run(c.arguments);
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
    EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    }
    if (c.out.empty()) {
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST_F(Program, SinceReadsTheTimesWithTheWritersFormats) {
  const std::string formats = "QV_LOCALE_SSHORTDATE=yyyy-MM-dd QV_LOCALE_STIMEFORMAT=HH:mm:ss QV_LOCALE_SDECIMAL=.";
  const struct {
    const char* since;
    const char* descriptions;
  } cases[] = {
      {"2000-01-01 07:00", "entry 7,entry 8,entry 9,"},
      {"2000-01-01T07:00:00.501", "entry 8,entry 9,"},
      {"2000-01-01 06:00:00.500", "entry 6,entry 7,entry 8,entry 9,"},
      {"2000-01-02", ""},
  };
  for (const auto& c : cases) {
    const Result result = run("--csv --since " + Quoted(c.since) + " " + file(), formats);
    SCOPED_TRACE(c.since);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string descriptions;
    for (std::size_t at = result.out.find("entry "); at != std::string::npos; at = result.out.find("entry ", at + 1))
      descriptions += result.out.substr(at, 7) + ",";
    EXPECT_EQ(descriptions, c.descriptions) << result.out;
  }
}

}  // namespace
