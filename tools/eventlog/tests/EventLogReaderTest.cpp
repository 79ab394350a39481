// Reading event log files: valid rings in every state, damaged logs (what is
// wrong, what the library's open does, which entries it keeps and in which
// order), files that are no event log, and logs the library itself wrote,
// read back against the independent checker of the tests.
#include "EventLogReader.h"

#include "osdep/AbsTime.h"
#include "osdep/InternalEventLog.h"
#include "support/EventLogChecker.h"
#include "support/EventLogFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using eventlog_layout::kFirstRow;
using eventlog_layout::kRowSize;
using eventlog_test::ExpectedLog;
using qv::brel::osdep::AbsTime;
using qv::brel::osdep::InternalEventLog;
using qv::eventlog::Examination;
using qv::eventlog::Examine;
using qv::eventlog::Kind;

// The bytes of a log whose rows hold the numbered entries given (0: blank),
// the row current carrying the marker.
std::string LogBytes(std::uint32_t count, std::uint32_t current, const std::vector<int>& rows) {
  ExpectedLog log(count, current, static_cast<std::uint32_t>(rows.size()));
  for (std::uint32_t row = 1; row <= rows.size(); ++row)
    if (rows[row - 1] != 0) log.set(row, eventlog_test::Entry(rows[row - 1]));
  if (count > 0) log.mark(current);
  return log.bytes();
}

std::string WithCounters(std::string bytes, const std::string& count, const std::string& current,
                         const std::string& rows) {
  const std::string* values[] = {&count, &current, &rows};
  for (std::size_t k = 0; k < 3; ++k)
    bytes.replace(k * eventlog_layout::kCounterSize + 4, eventlog_layout::kCounterWidth,
                  eventlog_layout::Padded(*values[k], eventlog_layout::kCounterWidth));
  return bytes;
}

std::string Replaced(std::string bytes, std::size_t at, const std::string& with) {
  return bytes.replace(at, with.size(), with);
}

std::size_t RowAt(std::uint32_t row) { return kFirstRow + (row - 1) * kRowSize; }

// The numbers of the entries, from their descriptions "entry <n>".
std::vector<int> Numbers(const Examination& exam) {
  std::vector<int> numbers;
  for (const auto& entry : exam.entries) {
    const std::string description(entry.description);
    numbers.push_back(description.rfind("entry ", 0) == 0 ? std::stoi(description.substr(6)) : -1);
  }
  return numbers;
}

std::string Problems(const Examination& exam) {
  std::string text;
  for (const auto& problem : exam.problems) text += problem + "\n";
  return text;
}

struct Case {
  const char* name;
  std::string bytes;
  Kind kind;
  std::vector<int> entries;  // oldest first
  std::string problem;       // a part of one problem ("" for a valid log)
  std::string libraryOpen;   // a part of what the library's open does
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Reading : public ::testing::TestWithParam<Case> {};

TEST_P(Reading, TellsTheStateProblemsAndEntriesOldestFirst) {
  const Case& c = GetParam();
  const Examination exam = Examine(c.bytes);
  EXPECT_EQ(exam.kind, c.kind) << Problems(exam) << exam.notALog;
  EXPECT_EQ(Numbers(exam), c.entries);
  if (c.problem.empty()) {
    EXPECT_TRUE(exam.problems.empty()) << Problems(exam);
  } else {
    EXPECT_NE(Problems(exam).find(c.problem), std::string::npos) << Problems(exam);
  }
  EXPECT_NE(exam.libraryOpen.find(c.libraryOpen), std::string::npos) << exam.libraryOpen;
}

// Five rows, entries 1 to 3, the newest in row 3; and after a wrap, the
// newest (7) in row 2.
const std::string kThree = LogBytes(3, 3, {1, 2, 3, 0, 0});
const std::string kWrapped = LogBytes(5, 2, {6, 7, 3, 4, 5});

std::vector<Case> ValidCases() {
  return {
      {"Fresh", LogBytes(0, 5, {0, 0, 0, 0, 0}), Kind::Valid, {}, "", "uses it as it is"},
      {"RebuiltWithoutEntries", LogBytes(0, 0, {0, 0, 0}), Kind::Valid, {}, "", "uses it as it is"},
      {"NoRows", LogBytes(0, 0, {}), Kind::Valid, {}, "", "uses it as it is"},
      {"NotWrapped", kThree, Kind::Valid, {1, 2, 3}, "", "uses it as it is"},
      {"FullNewestLast", LogBytes(4, 4, {1, 2, 3, 4}), Kind::Valid, {1, 2, 3, 4}, "", "uses it as it is"},
      {"Wrapped", kWrapped, Kind::Valid, {3, 4, 5, 6, 7}, "", "uses it as it is"},
      {"WrappedNewestInRowOne", LogBytes(3, 1, {4, 2, 3}), Kind::Valid, {2, 3, 4}, "", "uses it as it is"},
      {"OneRow", LogBytes(1, 1, {9}), Kind::Valid, {9}, "", "uses it as it is"},
  };
}

std::vector<Case> DamagedCases() {
  std::string interrupted = Replaced(kThree, RowAt(3), eventlog_layout::kPlain);
  interrupted.replace(RowAt(4), kRowSize, eventlog_test::RowBytes(eventlog_test::Entry(4), true));
  std::string countedBlank = LogBytes(3, 3, {1, 0, 3, 0, 0});
  return {
      {"CountAboveRows", WithCounters(kThree, "7", "3", "5"), Kind::Damaged, {1, 2, 3},
       "count 7 is outside 0 to the 5 rows", "rebuilds it from the 3 entries"},
      {"CurrentZeroWithEntries", WithCounters(kThree, "3", "0", "5"), Kind::Damaged, {1, 2, 3},
       "not wrapped (count 3), but current is 0", "rebuilds it"},
      {"NegativeCounter", WithCounters(kThree, "-3", "3", "5"), Kind::Damaged, {1, 2, 3}, "count -3", "rebuilds it"},
      {"RowsAboveTheMaximum", WithCounters(kThree, "3", "3", "100000"), Kind::Damaged, {1, 2, 3},
       "the row count 100000 is outside 0 to 99999", "rebuilds it"},
      {"NoEntriesButCurrentInTheMiddle", WithCounters(LogBytes(0, 5, {0, 0, 0, 0, 0}), "0", "2", "5"),
       Kind::Damaged, {}, "no entries, but current 2 is neither 0 nor the row count", "rebuilds it from the 0"},
      {"HugeCounterDoesNotWrapIntoRange", WithCounters(kThree, "3", "3", "4294967301"), Kind::Damaged, {1, 2, 3},
       "the row count 4294967301 is outside 0 to 99999", "rebuilds it"},
      {"StoredRowsBelowTheRowsPresent", WithCounters(kThree, "3", "3", "4"), Kind::Damaged, {1, 2, 3},
       "the file has 4068 bytes, 4 rows make 3383", "rebuilds it from the 3 entries"},
      {"TruncatedWrappedLogLosesTheRowsCut", kWrapped.substr(0, RowAt(4) + 10), Kind::Damaged, {3, 6, 7},
       "the file has 2683 bytes", "rebuilds it from the 3 entries"},
      {"WrappedWithContradictoryCountersKeepsRingOrder", WithCounters(kWrapped, "9", "2", "5"), Kind::Damaged,
       {3, 4, 5, 6, 7}, "count 9", "rebuilds it from the 5 entries"},
      {"TruncatedInsideTheNewestRow", kThree.substr(0, RowAt(3) + 300), Kind::Damaged, {1, 2},
       "the file has 2288 bytes, 5 rows make 4068", "rebuilds it from the 2 entries"},
      {"TruncatedBeforeTheFooter", kThree.substr(0, RowAt(6)), Kind::Damaged, {1, 2, 3}, "4043 bytes", "rebuilds"},
      {"TruncatedInsideTheHeader", kThree.substr(0, 300), Kind::Damaged, {}, "300 bytes", "rebuilds it from the 0"},
      {"TruncatedAfterTheCounters", kThree.substr(0, 54), Kind::Damaged, {}, "54 bytes", "rebuilds it from the 0"},
      {"TooShortForItsCounters", kThree.substr(0, 30), Kind::Damaged, {}, "too short for its counters",
       "writes a new, empty log over it"},
      {"OnlyTheFirstCounterOpening", "<!--", Kind::Damaged, {}, "too short", "writes a new, empty log"},
      {"LongerThanItsRows", kThree + std::string(700, 'j'), Kind::Damaged, {1, 2, 3}, "4768 bytes", "rebuilds"},
      {"RowWithDamagedMarkup", Replaced(kThree, RowAt(2) + 118, "X"), Kind::Damaged, {1, 3},
       "row 2: its markup at offset 118 differs", "uses it as it is"},
      {"RowWithDamagedStart", Replaced(kThree, RowAt(1) + 3, "X"), Kind::Damaged, {2, 3},
       "row 1: its start is neither the plain start nor the marker", "uses it as it is"},
      {"TwoMarkers", Replaced(kThree, RowAt(1), eventlog_layout::kMarker), Kind::Damaged, {1, 2, 3},
       "row 1: carries the marker, but the newest entry is in row 3", "uses it as it is"},
      {"InterruptedEntry", interrupted, Kind::Damaged, {1, 2, 3},
       "row 4: carries the marker after the newest entry",
       "blanks row 4 (an entry whose writing was interrupted) and puts the marker back on row 3"},
      {"NewestWithoutTheMarker", Replaced(kThree, RowAt(3), eventlog_layout::kPlain), Kind::Damaged, {1, 2, 3},
       "row 3: holds the newest entry, but lacks the marker", "puts the marker back on row 3"},
      {"OneRowWithoutTheMarker", Replaced(LogBytes(1, 1, {9}), RowAt(1), eventlog_layout::kPlain), Kind::Damaged,
       {9}, "row 1: holds the newest entry, but lacks the marker", "uses it as it is"},
      {"HeaderDiffers", Replaced(kThree, 60, "X"), Kind::Damaged, {1, 2, 3}, "the header differs", "uses it"},
      {"FooterDiffers", Replaced(kThree, kThree.size() - 3, "X"), Kind::Damaged, {1, 2, 3}, "the footer differs",
       "uses it"},
      {"CounterWithMoreThanItsNumber", Replaced(kThree, 6, "x"), Kind::Damaged, {1, 2, 3},
       "counter count (entries) at offset 0 has more than its number in its field", "uses it"},
      {"EntryBeyondTheCount", LogBytes(3, 3, {1, 2, 3, 0, 8}), Kind::Damaged, {1, 2, 3},
       "row 5: holds an entry beyond the count", "uses it"},
      {"CountedButBlank", countedBlank, Kind::Damaged, {1, 3}, "row 2: is counted, but blank", "uses it"},
  };
}

std::vector<Case> ForeignCases() {
  return {
      {"Empty", "", Kind::NotALog, {}, "", ""},
      {"Text", "hello\n", Kind::NotALog, {}, "", ""},
      {"HtmlPage", "<!DOCTYPE html>\n<html><body><table></table></body></html>\n", Kind::NotALog, {}, "", ""},
      {"CommentThenPage", "<!-- saved from a browser -->\n<html></html>\n", Kind::NotALog, {}, "", ""},
      {"Picture", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(2000, '\0'), Kind::NotALog, {}, "", ""},
      {"CountersOfAnotherHeader", kThree.substr(0, 54) + "<html>\n<head><title>Other</title>", Kind::NotALog,
       {}, "", ""},
  };
}

INSTANTIATE_TEST_SUITE_P(Valid, Reading, ::testing::ValuesIn(ValidCases()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Damaged, Reading, ::testing::ValuesIn(DamagedCases()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Foreign, Reading, ::testing::ValuesIn(ForeignCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reading, RefusesAFileLargerThanTheLargestLog) {
  std::string bytes = LogBytes(0, 0, {});
  bytes.resize(qv::eventlog::LargestLogSize() + 1, ' ');
  const Examination exam = Examine(bytes);
  EXPECT_EQ(exam.kind, Kind::NotALog);
  EXPECT_NE(exam.notALog.find("larger than the largest event log"), std::string::npos) << exam.notALog;
}

TEST(Reading, ListsTheFirstRowProblemsAndCountsTheRest) {
  std::string bytes = LogBytes(0, 30, std::vector<int>(30, 0));
  for (std::uint32_t row = 1; row <= 30; ++row) bytes[RowAt(row) + 118] = 'X';
  const Examination exam = Examine(bytes);
  ASSERT_EQ(exam.problems.size(), 11u) << Problems(exam);
  EXPECT_EQ(exam.problems.front(), "row 1: its markup at offset 118 differs");
  EXPECT_EQ(exam.problems.back(), "and 20 more row problems");
}

TEST(Reading, FieldsAreTheRowsTextsWithoutTheirPadding) {
  ExpectedLog log(1, 1, 2);
  log.set(1, {"2000-01-01 04:00:00.500", "1000", "osdep\\NetworkPage", "-17", "a &lt;b&gt; &amp; &quot;c&quot;"})
      .mark(1);
  const std::string bytes = log.bytes();
  const Examination exam = Examine(bytes);
  ASSERT_EQ(exam.entries.size(), 1u);
  const auto& entry = exam.entries.front();
  EXPECT_EQ(entry.row, 1u);
  EXPECT_EQ(entry.time, "2000-01-01 04:00:00.500");
  EXPECT_EQ(entry.priority, "1000");
  EXPECT_EQ(entry.module, "osdep\\NetworkPage");
  EXPECT_EQ(entry.line, "-17");
  EXPECT_EQ(entry.description, "a &lt;b&gt; &amp; &quot;c&quot;");
  EXPECT_EQ(entry.content, std::string_view(bytes).substr(RowAt(1) + 42, kRowSize - 42));
}

TEST(Reading, UnescapesWhatTheLibraryEscapesAndNothingElse) {
  const struct {
    const char* file;
    const char* plain;
  } cases[] = {
      {"a &lt;b&gt; &amp; &quot;c&quot;", "a <b> & \"c\""},
      {"&amp;lt;", "&lt;"},
      {"&#39; &nbsp; &", "&#39; &nbsp; &"},
      {"<raw> & \"old\"", "<raw> & \"old\""},
      {"&quot", "&quot"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    qv::eventlog::Unescape(c.file, out);
    EXPECT_EQ(out, std::string("x") + c.plain) << c.file;
  }
}

// Logs that the library wrote, fresh, after a wrap, reopened and resized: each
// a valid ring whose entries, oldest first, are those the tests' checker
// reads from the same bytes.
class LibraryLogs : public ::testing::Test {
 protected:
  std::unique_ptr<InternalEventLog> open(std::uint32_t rows) {
    return std::make_unique<InternalEventLog>(folder_.wide("app.html"), rows, 0);
  }
  void add(InternalEventLog& log, int from, int to) {
    for (int n = from; n <= to; ++n) {
      const std::string text = "entry " + std::to_string(n) + (n == 5 ? " <b>&\"" : "");
      ASSERT_TRUE(log.addEvent(AbsTime(), 1000, "m.cpp", n, text.c_str()));
    }
  }
  // The entries' numbers, checked against the checker's reading.
  std::vector<int> read() {
    const std::string bytes = eventlog_test::ReadBytes(folder_.native("app.html"));
    const Examination exam = Examine(bytes);
    EXPECT_EQ(exam.kind, Kind::Valid) << Problems(exam);
    eventlog_check::Log checked;
    EXPECT_EQ(eventlog_check::Check(bytes, &checked), "");
    const auto oldestFirst = eventlog_check::OldestFirst(checked);
    EXPECT_EQ(oldestFirst.size(), exam.entries.size());
    for (std::size_t i = 0; i < oldestFirst.size() && i < exam.entries.size(); ++i) {
      EXPECT_EQ(oldestFirst[i].description, exam.entries[i].description);
      EXPECT_EQ(oldestFirst[i].line, exam.entries[i].line);
    }
    return Numbers(exam);
  }

  eventlog_test::TempFolder folder_;
};

TEST_F(LibraryLogs, ReadOldestFirstInEveryState) {
  const std::vector<int> none;
  { auto log = open(6); }
  EXPECT_EQ(read(), none) << "fresh";
  {
    auto log = open(6);
    add(*log, 1, 4);
  }
  EXPECT_EQ(read(), (std::vector<int>{1, 2, 3, 4})) << "before the wrap";
  {
    auto log = open(6);
    add(*log, 5, 9);
  }
  EXPECT_EQ(read(), (std::vector<int>{4, 5, 6, 7, 8, 9})) << "wrapped, reopened";
  { auto log = open(4); }
  EXPECT_EQ(read(), (std::vector<int>{6, 7, 8, 9})) << "resized to fewer rows";
  {
    auto log = open(10);
    add(*log, 10, 11);
  }
  EXPECT_EQ(read(), (std::vector<int>{6, 7, 8, 9, 10, 11})) << "resized to more rows";
  { auto log = open(0); }
  EXPECT_EQ(read(), none) << "resized to no rows";
}

}  // namespace
