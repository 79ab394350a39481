// The bytes of an internal event log file, as the library writes them and
// qv-eventlog reads them back: the counters, the header, the rows with their
// prefixes, fixed markup and text fields, and the footer. The layout is
// documented in InternalEventLog.h; the sizes here are checked against it.
#pragma once

#include <cstdint>

namespace qv::brel::osdep::eventlog_format {

// A counter: its number left-aligned in a blank field between the comment's
// marks.
inline constexpr char kCounterText[] = "<!--          -->\n";
constexpr std::uint32_t kCounterDigitsOffset = 4;
constexpr std::uint32_t kCounterDigitsWidth = 10;

inline constexpr char kHeader[] =
    "<html>\n"
    "<head><meta name=\"GENERATOR\" content=\"QV Internal Event Log for Tessary\">"
    "<title>Internal Event Log </title></head>\n"
    "<body>\n"
    "<a href=\"#X\"><font color=\"#912B65\"><center><b>Click here to view the most recent "
    "Internal Event.</b></center></font></a>\n"
    "<table border>\n"
    "<tr bgcolor=\"#006696\" align=center>"
    "<td><font color=\"#FFFFFF\"><b>Time</b></font></td>"
    "<td><font color=\"#FFFFFF\"><b>Priority</b></font></td>"
    "<td><font color=\"#FFFFFF\"><b>Module</b></font></td>"
    "<td><font color=\"#FFFFFF\"><b>Line</b></font></td>"
    "<td><font color=\"#FFFFFF\"><b>Description</b></font></td></tr>\n";
inline constexpr char kFooter[] = "</table>\n</body>\n</html>\n";
// The two prefixes of a row: the newest entry's, and every other row's.
inline constexpr char kMarkerPrefix[] = "<tr bgcolor=\"#FFD700\"><td><a name=\"X\"></a>";
inline constexpr char kPlainPrefix[] = "<tr bgcolor=\"#FFFFFF\"><td>                ";

constexpr std::uint32_t kMaximumRows = 99999;
constexpr std::uint32_t kCounterSize = sizeof kCounterText - 1;                // 18
constexpr std::uint32_t kHeaderOffset = 3 * kCounterSize;
constexpr std::uint32_t kHeaderSize = sizeof kHeader - 1;                      // 564
constexpr std::uint32_t kFirstRowOffset = kHeaderOffset + kHeaderSize;         // 618
constexpr std::uint32_t kRowSize = 685;
constexpr std::uint32_t kFooterSize = sizeof kFooter - 1;                      // 25
constexpr std::uint32_t kPrefixSize = sizeof kMarkerPrefix - 1;                // 42
static_assert(sizeof kPlainPrefix - 1 == kPrefixSize, "the two prefixes have one size");

constexpr std::uint64_t FileSize(std::uint32_t rows) {
  return kFirstRowOffset + std::uint64_t{kRowSize} * rows + kFooterSize;
}

// The fixed markup of a row, by its offset: the first piece is replaced by a
// prefix in every written row; each other piece follows a text field.
struct Markup {
  std::uint32_t offset;
  const char* text;
};
inline constexpr Markup kRowMarkup[] = {
    {0, "<tr bgcolor=\"#FFFFFF\"><td>"},
    {90, "</td><td align=center>"},
    {118, "</td><td>"},
    {382, "</td><td align=center>"},
    {410, "</td><td>"},
    {674, "</td></tr>\n"},
};

// A row's text fields, blank-padded to their widths.
struct Field {
  std::uint32_t offset;
  std::uint32_t width;
};
constexpr Field kTimeField{42, 48};
constexpr Field kPriorityField{112, 6};
constexpr Field kModuleField{127, 255};
constexpr Field kLineField{404, 6};
constexpr Field kDescriptionField{419, 255};

namespace detail {
constexpr std::uint32_t Length(const char* text) {
  std::uint32_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}
// Each field starts where the prefix or the markup before it ends, and the
// last markup ends the row.
constexpr bool FieldsFillTheRow() {
  constexpr Field fields[] = {kTimeField, kPriorityField, kModuleField, kLineField, kDescriptionField};
  std::uint32_t at = kPrefixSize;
  for (int i = 0; i < 5; ++i) {
    if (fields[i].offset != at) return false;
    at += fields[i].width;
    if (kRowMarkup[i + 1].offset != at) return false;
    at += Length(kRowMarkup[i + 1].text);
  }
  return at == kRowSize;
}
}  // namespace detail
static_assert(detail::FieldsFillTheRow(), "the row's fields and markup add up to its size");

}  // namespace qv::brel::osdep::eventlog_format
