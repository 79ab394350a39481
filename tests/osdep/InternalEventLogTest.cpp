// The event log file byte for byte: creation, entries, the ring, reopening,
// resizing, and logs whose counters or size cannot be trusted.
#include "osdep/InternalEventLog.h"

#include "osdep/AbsTime.h"
#include "osdep/TaskString.h"
#include "support/EventLogFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using eventlog_test::Entry;
using eventlog_test::ExpectedLog;
using eventlog_test::ReadBytes;
using eventlog_test::Row;
using eventlog_test::TempFolder;
using eventlog_test::WriteBytes;
using qv::brel::osdep::AbsTime;
using qv::brel::osdep::InternalEventLog;

constexpr std::uint32_t kRowSize = 685;
constexpr std::uint32_t kFirstRow = 618;

std::uint32_t FileSize(std::uint32_t rows) { return 643 + kRowSize * rows; }

// Adds Entry(n) with the no-time value, so that the row's texts are known.
bool AddEntry(InternalEventLog& log, int n) {
  const Row row = Entry(n);
  return log.addEvent(AbsTime(), 1000, row.module.c_str(), n, row.description.c_str());
}

class EventLogFile : public ::testing::Test {
 protected:
  std::string native() const { return folder.native("app.html"); }
  std::unique_ptr<InternalEventLog> openLog(std::uint32_t rows, std::uint32_t minimum = 0) {
    return std::make_unique<InternalEventLog>(folder.wide("app.html"), rows, minimum);
  }
  std::string bytes() const { return ReadBytes(native()); }

  TempFolder folder;
};

TEST_F(EventLogFile, NewLogHasCountersHeaderBlankRowsAndFooter) {
  auto log = openLog(1000);
  ASSERT_TRUE(log->isOpen());
  EXPECT_EQ(log->capacity(), 1000u);
  EXPECT_EQ(log->count(), 0u);
  EXPECT_EQ(log->current(), 1000u);
  const std::string file = bytes();
  EXPECT_EQ(file.size(), 685643u);
  EXPECT_EQ(file.substr(0, 54),
            "<!--0         -->\n<!--1000      -->\n<!--1000      -->\n");
  EXPECT_FILE_BYTES(file, ExpectedLog(0, 1000, 1000).bytes());
}

TEST_F(EventLogFile, FirstEntryGoesToRowOneAndSecondMovesTheMarker) {
  auto log = openLog(1000);
  ASSERT_TRUE(AddEntry(*log, 1));
  EXPECT_EQ(log->count(), 1u);
  EXPECT_EQ(log->current(), 1u);
  ExpectedLog expected(1, 1, 1000);
  expected.set(1, Entry(1)).mark(1);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());

  ASSERT_TRUE(AddEntry(*log, 2));
  ExpectedLog second(2, 2, 1000);
  second.set(1, Entry(1)).set(2, Entry(2)).mark(2);
  EXPECT_FILE_BYTES(bytes(), second.bytes());
}

TEST_F(EventLogFile, FourthEntryOfThreeRowsOverwritesRowOne) {
  auto log = openLog(3);
  for (int n = 1; n <= 4; ++n) ASSERT_TRUE(AddEntry(*log, n));
  EXPECT_EQ(log->count(), 3u);
  EXPECT_EQ(log->current(), 1u);
  ExpectedLog expected(3, 1, 3);
  expected.set(1, Entry(4)).set(2, Entry(2)).set(3, Entry(3)).mark(1);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

TEST_F(EventLogFile, ReopenWithSameRowsKeepsTheFileAndContinuesTheRing) {
  {
    auto log = openLog(3);
    ASSERT_TRUE(AddEntry(*log, 1));
    ASSERT_TRUE(AddEntry(*log, 2));
  }
  const std::string before = bytes();
  auto log = openLog(3);
  ASSERT_TRUE(log->isOpen());
  EXPECT_EQ(log->count(), 2u);
  EXPECT_EQ(log->current(), 2u);
  EXPECT_EQ(bytes(), before);

  ASSERT_TRUE(AddEntry(*log, 3));
  ASSERT_TRUE(AddEntry(*log, 4));
  ExpectedLog expected(3, 1, 3);
  expected.set(1, Entry(4)).set(2, Entry(2)).set(3, Entry(3)).mark(1);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

TEST_F(EventLogFile, ReopenOfAFreshFileStartsAtRowOne) {
  openLog(4).reset();
  auto log = openLog(4);
  EXPECT_EQ(log->count(), 0u);
  EXPECT_EQ(log->current(), 4u);
  ASSERT_TRUE(AddEntry(*log, 1));
  ExpectedLog expected(1, 1, 4);
  expected.set(1, Entry(1)).mark(1);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

// A stored log (built from the layout) opened with another row count.
struct ResizeCase {
  const char* name;
  ExpectedLog stored;
  std::uint32_t rows;
  ExpectedLog expected;
};

ExpectedLog Log(std::uint32_t count, std::uint32_t current, std::uint32_t capacity,
                std::vector<std::pair<std::uint32_t, int>> entries, std::uint32_t marked) {
  ExpectedLog log(count, current, capacity);
  for (const auto& [row, n] : entries) log.set(row, Entry(n));
  log.mark(marked);
  return log;
}

std::vector<ResizeCase> ResizeCases() {
  return {
      {"WrappedFiveToThree", Log(5, 2, 5, {{1, 6}, {2, 7}, {3, 3}, {4, 4}, {5, 5}}, 2), 3,
       Log(3, 3, 3, {{1, 5}, {2, 6}, {3, 7}}, 3)},
      {"WrappedFiveToTwoKeepsNewestBeforeTheWrapPoint",
       Log(5, 2, 5, {{1, 6}, {2, 7}, {3, 3}, {4, 4}, {5, 5}}, 2), 2,
       Log(2, 2, 2, {{1, 6}, {2, 7}}, 2)},
      {"WrappedThreeToFiveKeepsAllInOrder", Log(3, 1, 3, {{1, 4}, {2, 2}, {3, 3}}, 1), 5,
       Log(3, 3, 5, {{1, 2}, {2, 3}, {3, 4}}, 3)},
      {"WrappedFullWithNewestLastToTwo",
       Log(4, 4, 4, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 4), 2, Log(2, 2, 2, {{1, 3}, {2, 4}}, 2)},
      {"TenWithFourToTwenty", Log(4, 4, 10, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 4), 20,
       Log(4, 4, 20, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 4)},
      {"TenWithSixToFour", Log(6, 6, 10, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}, 6), 4,
       Log(4, 4, 4, {{1, 3}, {2, 4}, {3, 5}, {4, 6}}, 4)},
      {"NeverUsedThousandToTwenty", Log(0, 1000, 1000, {}, 0), 20, Log(0, 0, 20, {}, 0)},
      {"RebuiltEmptyToThree", Log(0, 0, 5, {}, 0), 3, Log(0, 0, 3, {}, 0)},
      {"EntriesToNoRows", Log(2, 2, 5, {{1, 1}, {2, 2}}, 2), 0, Log(0, 0, 0, {}, 0)},
      {"NoRowsToTwo", Log(0, 0, 0, {}, 0), 2, Log(0, 0, 2, {}, 0)},
  };
}

class EventLogResize : public EventLogFile, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(EventLogResize, KeepsTheNewestEntriesInOrderOfAge) {
  const ResizeCase& c = GetParam();
  WriteBytes(native(), c.stored.bytes());
  auto log = openLog(c.rows);
  ASSERT_TRUE(log->isOpen());
  EXPECT_EQ(log->capacity(), c.expected.capacity);
  EXPECT_EQ(log->count(), c.expected.count);
  EXPECT_EQ(log->current(), c.expected.current);
  EXPECT_FILE_BYTES(bytes(), c.expected.bytes());
}

TEST_P(EventLogResize, NextEntryFollowsTheNewestKept) {
  const ResizeCase& c = GetParam();
  WriteBytes(native(), c.stored.bytes());
  auto log = openLog(c.rows);
  ASSERT_TRUE(AddEntry(*log, 99));
  ExpectedLog expected = c.expected;
  if (expected.capacity == 0) {
    EXPECT_FILE_BYTES(bytes(), expected.bytes());  // a log without rows takes no entry
    return;
  }
  const std::uint32_t row = expected.current % expected.capacity + 1;
  expected.set(row, Entry(99)).mark(row);
  expected.current = row;
  if (expected.count < expected.capacity) ++expected.count;
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

INSTANTIATE_TEST_SUITE_P(Cases, EventLogResize, ::testing::ValuesIn(ResizeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventLogFile, NoRowsHoldsOnlyCountersHeaderAndFooter) {
  auto log = openLog(0);
  ASSERT_TRUE(log->isOpen());
  const std::string created = bytes();
  EXPECT_EQ(created.size(), 643u);
  EXPECT_FILE_BYTES(created, ExpectedLog(0, 0, 0).bytes());
  EXPECT_TRUE(AddEntry(*log, 1));
  EXPECT_EQ(bytes(), created);
}

TEST_F(EventLogFile, RowCountsAboveTheMaximumGiveTheMaximum) {
  for (const std::uint32_t rows : {100000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(rows);
    std::remove(native().c_str());
    auto log = openLog(rows);
    ASSERT_TRUE(log->isOpen());
    EXPECT_EQ(log->capacity(), 99999u);
    EXPECT_EQ(bytes(), ExpectedLog(0, 99999, 99999).bytes());
  }
}

TEST_F(EventLogFile, EmptyAndShortFilesAreCreatedAfresh) {
  const std::string full = ExpectedLog(0, 7, 7).bytes();
  // Up to 40 bytes the third counter's digits cannot be read.
  for (const std::size_t length : {0u, 1u, 4u, 5u, 21u, 22u, 23u, 39u, 40u}) {
    SCOPED_TRACE(length);
    WriteBytes(native(), ExpectedLog(3, 3, 7).bytes().substr(0, length));
    auto log = openLog(7);
    ASSERT_TRUE(log->isOpen());
    EXPECT_EQ(log->count(), 0u);
    EXPECT_EQ(log->current(), 7u);
    EXPECT_FILE_BYTES(bytes(), full);
  }
}

TEST_F(EventLogFile, MissingFolderLeavesTheLogClosed) {
  InternalEventLog log(folder.wide("missing\\app.html"), 5, 0);
  EXPECT_FALSE(log.isOpen());
  EXPECT_FALSE(AddEntry(log, 1));
  EXPECT_FALSE(eventlog_test::Exists(folder.native("missing")));
}

TEST_F(EventLogFile, PriorityBelowTheMinimumWritesNothingAndSucceeds) {
  auto log = openLog(3, 500);
  EXPECT_EQ(log->minimumPriority(), 500u);
  const std::string created = bytes();
  EXPECT_TRUE(log->addEvent(AbsTime(), 499, "m", 1, "d"));
  EXPECT_EQ(bytes(), created);
  EXPECT_TRUE(log->addEvent(AbsTime(), 500, "m", 1, "d"));
  ExpectedLog expected(1, 1, 3);
  expected.set(1, Row{"", "500", "m", "1", "d"}).mark(1);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

// The texts of one entry and how its row must read. The time is the no-time
// value throughout, so the Time cell is blank.
struct TextCase {
  const char* name;
  std::uint32_t priority;
  std::string module;
  std::int32_t line;
  std::string description;
  Row expected;
};

std::vector<TextCase> TextCases() {
  const std::string a300(300, 'a');
  const std::string b300(300, 'b');
  return {
      {"Plain", 1000, "src\\page.cpp", 120, "Unknown type", {"", "1000", "src\\page.cpp", "120", "Unknown type"}},
      {"EmptyTexts", 0, "", 0, "", {"", "0", "", "0", ""}},
      {"NegativeLine", 7, "m", -5, "d", {"", "7", "m", "-5", "d"}},
      {"LongModuleAndDescriptionCutTo255", 1000, a300, 1, b300,
       {"", "1000", a300.substr(0, 255), "1", b300.substr(0, 255)}},
      {"MarkupEscapedInModuleAndDescription", 1000, "a<b>&\"c\"", 2, "<script>x & y</script>",
       {"", "1000", "a&lt;b&gt;&amp;&quot;c&quot;", "2", "&lt;script&gt;x &amp; y&lt;/script&gt;"}},
      {"ReferenceThatWouldBeSplitIsLeftOut", 1000, std::string(251, 'm') + "&x", 3,
       std::string(253, 'd') + "\"xyz",
       {"", "1000", std::string(251, 'm'), "3", std::string(253, 'd')}},
      {"ReferenceThatFitsExactly", 1000, std::string(250, 'm') + "&amp", 4,
       std::string(251, 'd') + ">", {"", "1000", std::string(250, 'm') + "&amp;", "4", std::string(251, 'd') + "&gt;"}},
      {"CharacterAfterAReferenceThatDoesNotFitIsNotWritten", 1000, std::string(252, 'm') + "<ab", 5, "",
       {"", "1000", std::string(252, 'm'), "5", ""}},
      // UTF-8 text is cut before a character that no longer fits whole.
      {"DescriptionCutBeforeATwoByteCharacter", 1000, "m", 6, std::string(254, 'd') + "\xc3\xa9",
       {"", "1000", "m", "6", std::string(254, 'd')}},
      {"DescriptionCutBeforeAFourByteCharacter", 1000, "m", 7, std::string(252, 'd') + "\xf0\x9f\x98\x80",
       {"", "1000", "m", "7", std::string(252, 'd')}},
      {"CharacterThatEndsTheFieldIsKept", 1000, "m", 8, std::string(253, 'd') + "\xc3\xa9x",
       {"", "1000", "m", "8", std::string(253, 'd') + "\xc3\xa9"}},
      {"ModuleCutBeforeAThreeByteCharacter", 1000, std::string(253, 'm') + "\xe2\x82\xac", 9, "d",
       {"", "1000", std::string(253, 'm'), "9", "d"}},
      {"BytesThatAreNoCharacterAreCutAnywhere", 1000, "m", 10, std::string(254, 'd') + "\x80\x80\xc3",
       {"", "1000", "m", "10", std::string(254, 'd') + "\x80"}},
      {"SixDigitPriorityFitsItsField", 999999, "m", 999999, "d", {"", "999999", "m", "999999", "d"}},
      {"LongPriorityAndLineCutToSix", 4294967295u, "m", -2147483647 - 1, "d",
       {"", "429496", "m", "-21474", "d"}},
      {"SevenDigitLineCut", 1000, "m", 1234567, "d", {"", "1000", "m", "123456", "d"}},
  };
}

class EventLogTexts : public EventLogFile, public ::testing::WithParamInterface<TextCase> {};

TEST_P(EventLogTexts, FieldsHoldTheirTextsAndTheMarkupStaysIntact) {
  const TextCase& c = GetParam();
  auto log = openLog(2);
  ASSERT_TRUE(log->addEvent(AbsTime(), c.priority, c.module.c_str(), c.line, c.description.c_str()));
  ExpectedLog expected(1, 1, 2);
  expected.set(1, c.expected).mark(1);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

INSTANTIATE_TEST_SUITE_P(Cases, EventLogTexts, ::testing::ValuesIn(TextCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventLogFile, NullTextsLeaveTheirFieldsBlank) {
  auto log = openLog(2);
  ASSERT_TRUE(log->addEvent(AbsTime(), 3, nullptr, 4, nullptr));
  ExpectedLog expected(1, 1, 2);
  expected.set(1, Row{"", "3", "", "4", ""}).mark(1);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

TEST_F(EventLogFile, RowsWrittenUnescapedByEarlierVersionsAreKeptAsTheyAre) {
  // A row whose description holds raw markup, as older writers left it.
  ExpectedLog stored(1, 1, 4);
  stored.set(1, Row{"", "1000", "m<b>", "1", "<i>raw</i> & more"}).mark(1);
  WriteBytes(native(), stored.bytes());
  auto log = openLog(2);
  ExpectedLog expected(1, 1, 2);
  expected.set(1, Row{"", "1000", "m<b>", "1", "<i>raw</i> & more"}).mark(1);
  EXPECT_FILE_BYTES(bytes(), expected.bytes());
}

TEST_F(EventLogFile, TimeCellHoldsTheTimeTextOfARealTime) {
  auto log = openLog(2);
  ASSERT_TRUE(log->addEvent(AbsTime::now(), 1000, "m", 1, "d"));
  const std::string row = bytes().substr(kFirstRow, kRowSize);
  const std::string cell = row.substr(42, 48);
  EXPECT_NE(cell, std::string(48, ' ')) << "a real time gives a time text";
  EXPECT_EQ(row.substr(90, 22), "</td><td align=center>");
}

// Stored files that their counters or size cannot describe. Each is rebuilt
// well-formed with the entries that can be read whole.
struct DamageCase {
  const char* name;
  std::string stored;
  std::uint32_t rows;
  ExpectedLog expected;
};

// The bytes of a stored log with other counters than its rows say.
std::string WithCounters(std::string bytes, const std::string& count, const std::string& current,
                         const std::string& capacity) {
  auto put = [&bytes](std::size_t at, const std::string& digits) {
    bytes.replace(at + 4, 10, eventlog_test::Padded(digits, 10));
  };
  put(0, count);
  put(18, current);
  put(36, capacity);
  return bytes;
}

std::vector<DamageCase> DamageCases() {
  // Five rows, entries 1 to 3, the newest in row 3.
  const std::string three = Log(3, 3, 5, {{1, 1}, {2, 2}, {3, 3}}, 3).bytes();
  const ExpectedLog threeKept = Log(3, 3, 5, {{1, 1}, {2, 2}, {3, 3}}, 3);
  // Five rows after a wrap, the newest (7) in row 2.
  const std::string wrapped = Log(5, 2, 5, {{1, 6}, {2, 7}, {3, 3}, {4, 4}, {5, 5}}, 2).bytes();
  const ExpectedLog wrappedKept = Log(5, 5, 5, {{1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, 7}}, 5);
  const std::string& threeBytes = three;

  std::string badMarkup = threeBytes;
  badMarkup[kFirstRow + kRowSize + 118] = 'X';  // row 2's "</td><td>" after Priority
  std::string badPrefix = threeBytes;
  badPrefix[kFirstRow + 3] = 'X';  // row 1's "<tr"
  std::string twoMarkers = threeBytes;
  twoMarkers.replace(kFirstRow, 42, eventlog_test::kMarker);
  std::string grown = threeBytes + std::string(700, 'j');

  return {
      {"CountAboveRows", WithCounters(three, "7", "3", "5"), 5, threeKept},
      {"CurrentAboveRows", WithCounters(three, "3", "9", "5"), 5, threeKept},
      {"CurrentZeroWithEntries", WithCounters(three, "3", "0", "5"), 5, threeKept},
      {"NotWrappedButCurrentIsNotCount", WithCounters(three, "3", "2", "5"), 5, threeKept},
      {"NoEntriesButCurrentInTheMiddle", WithCounters(Log(0, 5, 5, {}, 0).bytes(), "0", "2", "5"), 5,
       Log(0, 0, 5, {}, 0)},
      {"NegativeCounter", WithCounters(three, "-3", "3", "5"), 5, threeKept},
      {"StoredRowsAboveTheMaximum", WithCounters(three, "3", "3", "100000"), 5, threeKept},
      {"HugeCounterDoesNotWrapIntoRange", WithCounters(three, "3", "3", "4294967301"), 5, threeKept},
      {"StoredRowsBelowTheRowsPresent", WithCounters(three, "3", "3", "4"), 5, threeKept},
      {"WrappedWithContradictoryCountersKeepsRingOrder", WithCounters(wrapped, "9", "2", "5"), 5,
       wrappedKept},
      {"SalvagedEntriesBeyondTheNewRowCountKeepTheNewest", WithCounters(wrapped, "9", "2", "5"), 2,
       Log(2, 2, 2, {{1, 6}, {2, 7}}, 2)},
      {"TruncatedInsideTheNewestRow", threeBytes.substr(0, kFirstRow + 2 * kRowSize + 300), 5,
       Log(2, 2, 5, {{1, 1}, {2, 2}}, 2)},
      {"TruncatedAfterTheRowsBeforeTheFooter", threeBytes.substr(0, kFirstRow + 5 * kRowSize), 5,
       threeKept},
      {"TruncatedInsideTheHeader", threeBytes.substr(0, 300), 5, Log(0, 0, 5, {}, 0)},
      {"TruncatedAfterTheCounters", threeBytes.substr(0, 54), 4, Log(0, 0, 4, {}, 0)},
      {"TruncatedWrappedLogLosesTheRowsCut", wrapped.substr(0, kFirstRow + 3 * kRowSize + 10), 5,
       Log(3, 3, 5, {{1, 3}, {2, 6}, {3, 7}}, 3)},
      {"LongerThanItsRows", grown, 5, threeKept},
      {"RowWithDamagedMarkupIsLeftOut", WithCounters(badMarkup, "3", "1", "5"), 5,
       Log(2, 2, 5, {{1, 1}, {2, 3}}, 2)},
      {"RowWithDamagedPrefixIsLeftOut", badPrefix.substr(0, kFirstRow + 4 * kRowSize), 5,
       Log(2, 2, 5, {{1, 2}, {2, 3}}, 2)},
      {"TwoMarkedRowsAreTakenInRowOrder", twoMarkers.substr(0, threeBytes.size() - 1), 5, threeKept},
  };
}

class EventLogDamage : public EventLogFile, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(EventLogDamage, IsRebuiltWellFormedWithTheWholeEntries) {
  const DamageCase& c = GetParam();
  WriteBytes(native(), c.stored);
  auto log = openLog(c.rows);
  ASSERT_TRUE(log->isOpen());
  EXPECT_EQ(log->count(), c.expected.count);
  EXPECT_EQ(log->current(), c.expected.current);
  EXPECT_FILE_BYTES(bytes(), c.expected.bytes());
}

TEST_P(EventLogDamage, EntriesAfterTheRebuildStayInsideTheFile) {
  const DamageCase& c = GetParam();
  WriteBytes(native(), c.stored);
  auto log = openLog(c.rows);
  for (int n = 0; n < 7; ++n) ASSERT_TRUE(AddEntry(*log, 100 + n));
  const std::string file = bytes();
  EXPECT_EQ(file.size(), FileSize(c.rows));
  EXPECT_EQ(file.substr(file.size() - 25), eventlog_test::kFooter);
  for (std::uint32_t row = 0; row < c.rows; ++row) {
    EXPECT_EQ(file.substr(kFirstRow + row * kRowSize + 674, 11), "</td></tr>\n") << "row " << row + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EventLogDamage, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
