// qv-eventlog as a user runs it, in this process: the entries as text, JSON
// and CSV; --newest, --grep and --since; --check's verdicts and exit statuses;
// files it refuses; bad arguments; and the times it reads for --since.
#include "EventLogTool.h"
#include "TimeText.h"

#include "osdep/AbsTime.h"
#include "osdep/InternalEventLog.h"
#include "platform/win32.h"
#include "support/EventLogFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using eventlog_test::ExpectedLog;
using eventlog_test::Row;
using qv::eventlog::RunEventLogTool;
using qv::eventlog::TimeKey;
using qv::eventlog::TimeReader;

struct Result {
  int status;
  std::string out, err;
};

Result RunTool(std::vector<std::string> arguments) {
  qv::eventlog::StringSink out, err;
  const int status = RunEventLogTool(arguments, out, err);
  return {status, out.text(), err.text()};
}

// Text in the ANSI code page, made by the system's own conversion.
std::string Ansi(const std::u16string& text) {
  std::vector<WCHAR> wide(text.begin(), text.end());
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string ansi(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), n, nullptr, nullptr);
  return ansi;
}

class Tool : public ::testing::Test {
 protected:
  // A wrapped ring of three rows: the oldest entry in row 3, the newest in
  // row 2; texts as the library writes them (escaped, in the ANSI code page),
  // and a control character as an older writer could have left it.
  void SetUp() override {
    ExpectedLog log(3, 2, 3);
    log.set(3, Row{"2000-01-01 04:00:00.500", "1000", "osdep\\NetworkPage", "104", "a &lt;b&gt; &amp; &quot;c&quot;"});
    log.set(1, Row{"", "1000", "m, n.cpp", "-5", Ansi(u"caf\u00e9 \x1b[31mred")});
    log.set(2, Row{"2000-01-01 06:00:00.500", "7", "tab\there", "1", "entry 6"}).mark(2);
    eventlog_test::WriteBytes(path(), log.bytes());
  }
  std::string path(const std::string& name = "app.html") const { return folder_.native(name); }

  eventlog_test::TempFolder folder_;
};

TEST_F(Tool, PrintsEntriesOldestFirstInEachFormat) {
  const struct {
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {{},
       "2000-01-01 04:00:00.500  1000  osdep\\NetworkPage  104  a <b> & \"c\"\n"
       "-  1000  m, n.cpp  -5  caf\u00e9 \\x1b[31mred\n"
       "2000-01-01 06:00:00.500  7  tab\\x09here  1  entry 6\n"},
      {{"--json"},
       "{\"row\":3,\"time\":\"2000-01-01 04:00:00.500\",\"priority\":1000,\"module\":\"osdep\\\\NetworkPage\","
       "\"line\":104,\"description\":\"a <b> & \\\"c\\\"\"}\n"
       "{\"row\":1,\"time\":\"\",\"priority\":1000,\"module\":\"m, n.cpp\",\"line\":-5,"
       "\"description\":\"caf\u00e9 \\u001b[31mred\"}\n"
       "{\"row\":2,\"time\":\"2000-01-01 06:00:00.500\",\"priority\":7,\"module\":\"tab\\there\",\"line\":1,"
       "\"description\":\"entry 6\"}\n"},
      {{"--csv"},
       "row,time,priority,module,line,description\n"
       "3,2000-01-01 04:00:00.500,1000,osdep\\NetworkPage,104,\"a <b> & \"\"c\"\"\"\n"
       "1,,1000,\"m, n.cpp\",-5,caf\u00e9 \x1b[31mred\n"
       "2,2000-01-01 06:00:00.500,7,tab\there,1,entry 6\n"},
      {{"--newest", "2"}, "-  1000  m, n.cpp  -5  caf\u00e9 \\x1b[31mred\n2000-01-01 06:00:00.500  7  tab\\x09here  1  entry 6\n"},
      {{"--newest", "0", "--csv"}, "row,time,priority,module,line,description\n"},
      {{"--grep", "<b>", "--csv"}, "row,time,priority,module,line,description\n"
                                   "3,2000-01-01 04:00:00.500,1000,osdep\\NetworkPage,104,\"a <b> & \"\"c\"\"\"\n"},
      {{"--grep", "n.cpp", "--json", "--newest", "5"},
       "{\"row\":1,\"time\":\"\",\"priority\":1000,\"module\":\"m, n.cpp\",\"line\":-5,"
       "\"description\":\"caf\u00e9 \\u001b[31mred\"}\n"},
      {{"--grep", "caf\u00e9"}, "-  1000  m, n.cpp  -5  caf\u00e9 \\x1b[31mred\n"},
      {{"--grep", "nowhere"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back(path());
    const Result result = RunTool(arguments);
    SCOPED_TRACE(testing::PrintToString(c.options));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(Tool, ShowsControlCharactersWhereverTheyStandInALongText) {
  const struct {
    const char* description;
    const char* shown;
  } cases[] = {
      {"0123456789abcdef\x01ghijklmnopqrstuv\x7fwxyz", "0123456789abcdef\\x01ghijklmnopqrstuv\\x7fwxyz"},
      {"01234567\t", "01234567\\x09"},
      {"\x1f" "0123456789abcdefgh", "\\x1f0123456789abcdefgh"},
      {"0123456789abcdefgh~ !", "0123456789abcdefgh~ !"},
  };
  for (const auto& c : cases) {
    ExpectedLog log(1, 1, 1);
    log.set(1, Row{"", "1", "", "", c.description}).mark(1);
    eventlog_test::WriteBytes(path(), log.bytes());
    const Result result = RunTool({path()});
    EXPECT_EQ(result.out, std::string("-  1  -  -  ") + c.shown + "\n");
  }
}

TEST_F(Tool, ChecksRingsAndSaysWhatIsWrong) {
  eventlog_test::WriteBytes(path("fresh.html"), ExpectedLog(0, 4, 4).bytes());
  std::string damaged = eventlog_test::ReadBytes(path());
  damaged[eventlog_layout::kFirstRow + 118] = 'X';
  eventlog_test::WriteBytes(path("damaged.html"), damaged);
  eventlog_test::WriteBytes(path("short.html"), damaged.substr(0, 700));

  const struct {
    const char* file;
    int status;
    std::string out;
  } cases[] = {
      {"app.html", 0, ": a valid event log: 3 rows, 3 entries, the newest in row 2 (the ring has wrapped)\n"},
      {"fresh.html", 0, ": a valid event log: 4 rows, 0 entries\n"},
      {"damaged.html", 1,
       ": a damaged event log:\n  row 1: its markup at offset 118 differs\nThe library's open uses it as it is.\n"},
      {"short.html", 1,
       ": a damaged event log:\n  counters: the file has 700 bytes, 3 rows make 2698\n"
       "The library's open rebuilds it from the 0 entries it can read whole, in this order.\n"},
  };
  for (const auto& c : cases) {
    const std::string before = eventlog_test::ReadBytes(path(c.file));
    const Result result = RunTool({"--check", path(c.file)});
    EXPECT_EQ(result.status, c.status) << c.file;
    EXPECT_EQ(result.out, path(c.file) + c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(eventlog_test::ReadBytes(path(c.file)), before) << "--check wrote to " << c.file;
  }
}

TEST_F(Tool, ReadsADamagedLogAsTheLibraryTakesItWithAWarning) {
  std::string damaged = eventlog_test::ReadBytes(path());
  damaged[eventlog_layout::kFirstRow + 2 * eventlog_layout::kRowSize + 118] = 'X';  // row 3, the oldest
  eventlog_test::WriteBytes(path(), damaged);
  const Result result = RunTool({"--csv", path()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.substr(result.out.find('\n') + 1, 2), "1,");
  EXPECT_NE(result.err.find("warning: " + path() + " is damaged (row 3: its markup at offset 118 differs)"),
            std::string::npos)
      << result.err;
}

TEST_F(Tool, RefusesWhatIsNoEventLogAndBadArguments) {
  eventlog_test::WriteBytes(path("page.html"), "<html><body>not a log</body></html>\n");
  eventlog_test::WriteBytes(path("empty.html"), "");
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{path("page.html")}, path("page.html") + " is not an internal event log: its start is neither"},
      {{"--check", path("page.html")}, " is not an internal event log"},
      {{path("empty.html")}, "is not an internal event log: the file is empty"},
      {{path("missing.html")}, "cannot open " + path("missing.html") + ": "},
      {{path("")}, " is not a regular file"},
      {{}, "no FILE given"},
      {{path(), path()}, "one FILE only"},
      {{"--newest", path()}, "--newest takes a number of entries from 0 to 99999"},
      {{"--newest", "-1", path()}, "--newest takes a number"},
      {{path(), "--grep"}, "--grep needs a value"},
      {{"--json", "--csv", path()}, "--json and --csv exclude each other"},
      {{"--check", "--follow", path()}, "--check takes no other option"},
      {{"--interval", "0", path()}, "--interval takes 10 to 3600000 milliseconds"},
      {{"--since", "yesterday", path()}, "--since takes YYYY-MM-DD"},
      {{"-x", path()}, "unknown option -x"},
  };
  for (const auto& c : cases) {
    const Result result = RunTool(c.arguments);
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("qv-eventlog: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
  const Result help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: qv-eventlog", 0), 0u);
}

// --since with the user's own formats: the log's times are made by the
// library, and a time as the log shows it selects the entries from it on.
TEST(ToolSince, TakesEntriesFromAGivenTimeOn) {
  eventlog_test::TempFolder folder;
  {
    qv::brel::osdep::InternalEventLog log(folder.wide("t.html"), 5, 0);
    for (int n = 1; n <= 4; ++n)
      ASSERT_TRUE(log.addEvent(qv::brel::osdep::AbsTime::FromParts(3029529600LL + 3600 * n, 0), 1000, "m", n,
                               ("entry " + std::to_string(n)).c_str()));
    ASSERT_TRUE(log.addEvent(qv::brel::osdep::AbsTime(), 1000, "m", 5, "no time"));
  }
  const std::string file = folder.native("t.html");
  const Result all = RunTool({"--csv", file});
  std::vector<std::string> times;
  for (std::size_t at = all.out.find('\n') + 1; at < all.out.size(); at = all.out.find('\n', at) + 1) {
    const std::size_t start = all.out.find(',', at) + 1;
    times.push_back(all.out.substr(start, all.out.find(',', start) - start));
  }
  ASSERT_EQ(times.size(), 5u) << all.out;
  const Result since = RunTool({"--since", times[2], "--csv", file});
  EXPECT_EQ(since.status, 0) << since.err;
  EXPECT_EQ(since.out.substr(since.out.find('\n') + 1, 2), "3,") << since.out;
  EXPECT_EQ(std::count(since.out.begin(), since.out.end(), '\n'), 3) << since.out;
  EXPECT_NE(since.err.find("1 entries whose time cannot be read were left out by --since"), std::string::npos);
}

TEST(TimeText, ReadsTimeTextsWithTheLibrarysPatterns) {
  const struct {
    const char* date;
    const char* time;
    const char* separator;
    const char* text;
    bool read;
    TimeKey key;
  } cases[] = {
      {"%Y-%m-%d", "%H:%M:%S", ".", "2000-01-01 04:00:00.500", true, {2000, 1, 1, 4, 0, 0, 500}},
      {"%#m/%#d/%Y", "%#I:%M:%S %p", ".", "1/2/2000 4:05:06.007 PM", true, {2000, 1, 2, 16, 5, 6, 7}},
      {"%#m/%#d/%Y", "%#I:%M:%S %p", ".", "12/31/1999 12:00:00.000 AM", true, {1999, 12, 31, 0, 0, 0, 0}},
      {"%d.%m.%y", "%H:%M:%S", ",", "31.12.99 23:59:59,999", true, {1999, 12, 31, 23, 59, 59, 999}},
      {"%d.%m.%y", "%H:%M:%S", ",", "01.02.49 00:00:00,000", true, {2049, 2, 1, 0, 0, 0, 0}},
      {"%d %b %Y", "%H:%M", ".", "02 Mar 2001 10:11", true, {2001, 3, 2, 10, 11, 0, 0}},
      {"%A, %B %#d, %Y", "%H:%M:%S", ".", "Sunday, January 2, 2000 10:11:12.013", true, {2000, 1, 2, 10, 11, 12, 13}},
      {"%Y-%m-%d", "%H:%M:%S", ".", "", false, {}},
      {"%Y-%m-%d", "%H:%M:%S", ".", "2000-01-01 04:00:00", false, {}},
      {"%Y-%m-%d", "%H:%M:%S", ".", "2000-01-01 04:00:00,500", false, {}},
      {"%Y-%m-%d", "%H:%M:%S", ".", "2000-01-01 04:00:00.500 later", false, {}},
      {"%#m/%#d/%Y", "%#I:%M:%S %p", ".", "1/2/2000 13:05:06.007 PM", false, {}},
  };
  for (const auto& c : cases) {
    const auto key = TimeReader(c.date, c.time, c.separator).read(c.text);
    SCOPED_TRACE(c.text);
    ASSERT_EQ(key.has_value(), c.read);
    if (!key) continue;
    EXPECT_FALSE(*key < c.key);
    EXPECT_FALSE(c.key < *key);
  }
}

TEST(TimeText, ReadsAGivenTimeInTheIsoFormOrTheLogsOwn) {
  const TimeReader reader("%#m/%#d/%Y", "%#I:%M:%S %p", ".");
  const struct {
    const char* text;
    bool read;
    TimeKey key;
  } cases[] = {
      {"2000-01-02", true, {2000, 1, 2, 0, 0, 0, 0}},
      {"2000-01-02 03:04", true, {2000, 1, 2, 3, 4, 0, 0}},
      {"2000-01-02T03:04:05", true, {2000, 1, 2, 3, 4, 5, 0}},
      {"2000-01-02 03:04:05.6", true, {2000, 1, 2, 3, 4, 5, 600}},
      {"2000-01-02 03:04:05.1234", true, {2000, 1, 2, 3, 4, 5, 123}},
      {"1/2/2000 3:04:05.006 PM", true, {2000, 1, 2, 15, 4, 5, 6}},
      {"2000-13-02", false, {}},
      {"2000-01-02 25:00", false, {}},
      {"2000-01-02 03", false, {}},
      {"yesterday", false, {}},
  };
  for (const auto& c : cases) {
    const auto key = reader.readGiven(c.text);
    SCOPED_TRACE(c.text);
    ASSERT_EQ(key.has_value(), c.read);
    if (!key) continue;
    EXPECT_FALSE(*key < c.key);
    EXPECT_FALSE(c.key < *key);
  }
}

}  // namespace
