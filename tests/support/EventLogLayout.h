// The layout of an event log file, written once from the file's documented
// layout (not from the code that writes it), for the tests that build the
// bytes a log must hold (EventLogFiles.h), the checker that reads a log's
// bytes back (EventLogChecker.h) and the fuzz target that feeds logs to the
// library. It needs nothing but the standard library.
//
// A file is three counters, the header, one row per entry the log can hold,
// and the footer:
//   - a counter is "<!--", the number left-aligned in a 10-byte blank field,
//     "-->\n"; the three are the entries written (at most the rows), the row
//     of the newest entry (from 1) and the rows;
//   - a row is 685 bytes: its start (the marker on the newest entry's row, the
//     plain start followed by 16 blanks on every other row), then the time,
//     priority, module, line and description fields, each padded with blanks
//     to its width, between fixed markup; a row without an entry has every
//     field blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace eventlog_layout {

constexpr std::size_t kCounterSize = 18;
constexpr std::size_t kCounterWidth = 10;  // the number's field
constexpr std::size_t kHeaderSize = 564;
constexpr std::size_t kFirstRow = 3 * kCounterSize + kHeaderSize;  // 618
constexpr std::size_t kRowSize = 685;
constexpr std::size_t kFooterSize = 25;
constexpr std::uint32_t kMaximumRows = 99999;

inline std::size_t FileSize(std::uint32_t rows) { return kFirstRow + kRowSize * rows + kFooterSize; }

// A text padded with blanks to a width, cut to it when longer.
inline std::string Padded(const std::string& text, std::size_t width) {
  std::string padded = text.substr(0, width);
  padded.append(width - padded.size(), ' ');
  return padded;
}

inline const std::string kCounterOpen = "<!--";
inline const std::string kCounterClose = "-->\n";

inline std::string CounterText(std::uint32_t value) {
  return kCounterOpen + Padded(std::to_string(value), kCounterWidth) + kCounterClose;
}

inline const std::string& Header() {
  static const std::string text =
      "<html>\n"
      "<head><meta name=\"GENERATOR\" content=\"QV Internal Event Log for Tessary\"><title>Internal Event "
      "Log </title></head>\n"
      "<body>\n"
      "<a href=\"#X\"><font color=\"#912B65\"><center><b>Click here to view the most recent Internal "
      "Event.</b></center></font></a>\n"
      "<table border>\n"
      "<tr bgcolor=\"#006696\" align=center><td><font color=\"#FFFFFF\"><b>Time</b></font></td><td><font "
      "color=\"#FFFFFF\"><b>Priority</b></font></td><td><font color=\"#FFFFFF\"><b>Module</b></font></td>"
      "<td><font color=\"#FFFFFF\"><b>Line</b></font></td><td><font color=\"#FFFFFF\"><b>Description</b>"
      "</font></td></tr>\n";
  return text;
}

inline const std::string kFooter = "</table>\n</body>\n</html>\n";

// The two starts of a row, 42 bytes each.
inline const std::string kMarker = "<tr bgcolor=\"#FFD700\"><td><a name=\"X\"></a>";
inline const std::string kPlainStart = "<tr bgcolor=\"#FFFFFF\"><td>";
inline const std::string kPlain = kPlainStart + std::string(16, ' ');
constexpr std::size_t kRowStartSize = 42;

// The fields of a row in order, by their offset in the row and width.
struct Field {
  std::size_t offset;
  std::size_t width;
};
constexpr Field kTime{42, 48}, kPriority{112, 6}, kModule{127, 255}, kLine{404, 6}, kDescription{419, 255};
constexpr Field kFields[] = {kTime, kPriority, kModule, kLine, kDescription};

// The markup after each field, by its offset in the row.
struct Markup {
  std::size_t offset;
  const char* text;
};
constexpr Markup kMarkup[] = {{90, "</td><td align=center>"},
                              {118, "</td><td>"},
                              {382, "</td><td align=center>"},
                              {410, "</td><td>"},
                              {674, "</td></tr>\n"}};

// Each field starts where the markup before it ends, and the last markup ends
// the row.
constexpr bool FieldsFillTheRow() {
  std::size_t at = kRowStartSize;
  for (std::size_t i = 0; i < 5; ++i) {
    if (kFields[i].offset != at) return false;
    at += kFields[i].width;
    if (kMarkup[i].offset != at) return false;
    at += std::char_traits<char>::length(kMarkup[i].text);
  }
  return at == kRowSize;
}
static_assert(FieldsFillTheRow(), "the row's fields and markup do not add up to its size");

// The texts of a row's fields, without their padding.
struct RowFields {
  std::string time, priority, module, line, description;
};

// A row's bytes: its start, then each field padded (or cut) to its width and
// followed by its markup.
inline std::string RowText(const RowFields& fields, bool marked) {
  const std::string* texts[] = {&fields.time, &fields.priority, &fields.module, &fields.line,
                                &fields.description};
  std::string row = marked ? kMarker : kPlain;
  for (std::size_t i = 0; i < 5; ++i) row += Padded(*texts[i], kFields[i].width) + kMarkup[i].text;
  return row;
}

}  // namespace eventlog_layout
