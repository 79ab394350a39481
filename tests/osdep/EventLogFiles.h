// Helpers of the event log tests: temporary folders, whole-file reads and
// writes, and a builder of the bytes that a log file must hold, put together
// from the documented layout (not from the code under test).
#pragma once

#include "osdep/TaskString.h"
#include "osdep/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace eventlog_test {

// A fresh folder below the system's temporary folder, removed with everything
// in it at the end, with its names as text.
class TempFolder {
 public:
  // The path of name in this folder, as the file system takes it.
  std::string native(const std::string& name = "") const { return folder_.native(name).string(); }
  // The same in Windows form (the platform layer maps Z:\ to the Unix root).
  std::string windows(const std::string& name = "") const { return WindowsForm(native(name)); }
  qv::brel::WString wide(const std::string& name = "") const { return folder_.wide(name); }

  static std::string WindowsForm(const std::string& native) {
#if defined(_WIN32)
    return native;
#else
    std::string form = "Z:" + native;
    for (char& c : form)
      if (c == '/') c = '\\';
    return form;
#endif
  }

 private:
  files_test::TempFolder folder_;
};

using files_test::ReadBytes;
using files_test::WriteBytes;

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

inline std::string Padded(const std::string& text, std::size_t width) {
  EXPECT_LE(text.size(), width) << "expected text wider than its field: " << text;
  std::string padded = text.substr(0, width);
  padded.append(width - padded.size(), ' ');
  return padded;
}

inline std::string CounterBytes(std::uint32_t value) {
  return "<!--" + Padded(std::to_string(value), 10) + "-->\n";
}

inline const std::string& HeaderBytes() {
  static const std::string header =
      "<html>\n"
      "<head><meta name=\"GENERATOR\" content=\"QV Internal Event Log for Tessary\"><title>Internal "
      "Event Log </title></head>\n"
      "<body>\n"
      "<a href=\"#X\"><font color=\"#912B65\"><center><b>Click here to view the most recent Internal "
      "Event.</b></center></font></a>\n"
      "<table border>\n"
      "<tr bgcolor=\"#006696\" align=center><td><font color=\"#FFFFFF\"><b>Time</b></font></td><td><font "
      "color=\"#FFFFFF\"><b>Priority</b></font></td><td><font "
      "color=\"#FFFFFF\"><b>Module</b></font></td><td><font "
      "color=\"#FFFFFF\"><b>Line</b></font></td><td><font "
      "color=\"#FFFFFF\"><b>Description</b></font></td></tr>\n";
  return header;
}

inline const std::string kFooter = "</table>\n</body>\n</html>\n";
inline const std::string kMarker = "<tr bgcolor=\"#FFD700\"><td><a name=\"X\"></a>";
inline const std::string kPlainStart = "<tr bgcolor=\"#FFFFFF\"><td>";

// A row of 685 bytes; a blank row when entry is empty.
inline std::string RowBytes(const std::optional<Row>& entry, bool marked) {
  const Row blank{"", "", "", "", ""};
  const Row& row = entry ? *entry : blank;
  std::string bytes = marked ? kMarker : kPlainStart + std::string(16, ' ');
  bytes += Padded(row.time, 48);
  bytes += "</td><td align=center>" + Padded(row.priority, 6);
  bytes += "</td><td>" + Padded(row.module, 255);
  bytes += "</td><td align=center>" + Padded(row.line, 6);
  bytes += "</td><td>" + Padded(row.description, 255);
  bytes += "</td></tr>\n";
  return bytes;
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
    file += HeaderBytes();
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
