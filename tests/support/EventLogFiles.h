// Helpers of the event log tests: a temporary folder with its names as text,
// whole-file reads and writes, and a builder of the bytes that a log file must
// hold, put together from the documented layout (EventLogLayout.h, not the
// code under test).
#pragma once

#include "osdep/TaskString.h"
#include "support/EventLogLayout.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace eventlog_test {

// A fresh folder below the system's temporary folder (qv_test::TempFolder),
// with its names as text.
class TempFolder {
 public:
  // The path of name in this folder, as the file system takes it.
  std::string native(const std::string& name = "") const { return folder_.native(name).string(); }
  // The same in the Windows form that the library takes.
  std::string windows(const std::string& name = "") const { return qv_test::WindowsPath(native(name)); }
  qv::brel::WString wide(const std::string& name = "") const { return folder_.wide(name); }

 private:
  qv_test::TempFolder folder_;
};

using qv_test::ReadBytes;
using qv_test::WriteBytes;

inline bool Exists(const std::string& native) { return std::filesystem::exists(native); }

// One entry as it must appear in a row: the texts as they are written into the
// fields (already cut and escaped by the test's author).
struct Row {
  std::string time;
  std::string priority = "1000";
  std::string module;
  std::string line;
  std::string description;
};

// A text that a test expects in a field must fit it: a wider one is the test
// author's mistake.
inline void ExpectFits(const std::string& text, std::size_t width) {
  EXPECT_LE(text.size(), width) << "expected text wider than its field: " << text;
}

// A field's text padded to its width.
inline std::string Padded(const std::string& text, std::size_t width) {
  ExpectFits(text, width);
  return eventlog_layout::Padded(text, width);
}

inline std::string CounterBytes(std::uint32_t value) {
  ExpectFits(std::to_string(value), eventlog_layout::kCounterWidth);
  return eventlog_layout::CounterText(value);
}

using eventlog_layout::kFooter;
using eventlog_layout::kMarker;

// A row of 685 bytes; a blank row when entry is empty.
inline std::string RowBytes(const std::optional<Row>& entry, bool marked) {
  const Row blank{"", "", "", "", ""};
  const Row& row = entry ? *entry : blank;
  ExpectFits(row.time, eventlog_layout::kTime.width);
  ExpectFits(row.priority, eventlog_layout::kPriority.width);
  ExpectFits(row.module, eventlog_layout::kModule.width);
  ExpectFits(row.line, eventlog_layout::kLine.width);
  ExpectFits(row.description, eventlog_layout::kDescription.width);
  return eventlog_layout::RowText({row.time, row.priority, row.module, row.line, row.description}, marked);
}

// The whole file: counters, header, rows (blank where no entry), footer. The
// row named by marked (1-based, 0 for none) carries the marker.
struct ExpectedLog {
  std::uint32_t count = 0;
  std::uint32_t current = 0;
  std::uint32_t capacity = 0;
  std::vector<std::optional<Row>> rows;  // resized to capacity
  std::uint32_t marked = 0;

  ExpectedLog(std::uint32_t count_, std::uint32_t current_, std::uint32_t capacity_)
      : count(count_), current(current_), capacity(capacity_), rows(capacity_) {}

  ExpectedLog& set(std::uint32_t rowNumber, const Row& row) {
    rows.at(rowNumber - 1) = row;
    return *this;
  }
  ExpectedLog& mark(std::uint32_t rowNumber) {
    marked = rowNumber;
    return *this;
  }

  std::string bytes() const {
    std::string file = CounterBytes(count) + CounterBytes(current) + CounterBytes(capacity);
    file += eventlog_layout::Header();
    for (std::uint32_t i = 0; i < rows.size(); ++i) file += RowBytes(rows[i], marked == i + 1);
    file += kFooter;
    return file;
  }
};

// A numbered entry for ring tests: module "m<n>.cpp", line n, description "entry <n>".
inline Row Entry(int n) {
  Row row;
  row.module = "m" + std::to_string(n) + ".cpp";
  row.line = std::to_string(n);
  row.description = "entry " + std::to_string(n);
  return row;
}

// Where the first difference between two files lies, for readable failures.
inline std::string FirstDifference(const std::string& actual, const std::string& expected) {
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  if (i == actual.size() && i == expected.size()) return "identical";
  const std::size_t from = i < 40 ? 0 : i - 40;
  return "first difference at byte " + std::to_string(i) + " (sizes " +
         std::to_string(actual.size()) + " and " + std::to_string(expected.size()) + ")\n actual: [" +
         actual.substr(from, 80) + "]\n expect: [" + expected.substr(from, 80) + "]";
}

#define EXPECT_FILE_BYTES(actual, expected)                                   \
  do {                                                                        \
    const std::string actualBytes_ = (actual);                                \
    const std::string expectedBytes_ = (expected);                            \
    EXPECT_TRUE(actualBytes_ == expectedBytes_)                               \
        << ::eventlog_test::FirstDifference(actualBytes_, expectedBytes_);    \
  } while (0)

}  // namespace eventlog_test
