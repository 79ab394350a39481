// An independent checker of an event log file's bytes, from the file's
// documented layout (EventLogLayout.h, not the code that writes it):
// counters, header, fixed-width rows with their markup and prefixes, footer,
// and the ring rules that tie the counters to the rows. Used by the fuzz
// target and the reliability tests; it needs nothing but the standard library.
#pragma once

#include "support/EventLogLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace eventlog_check {

using eventlog_layout::FileSize;
using eventlog_layout::Header;
using eventlog_layout::kCounterSize;
using eventlog_layout::kDescription;
using eventlog_layout::kFirstRow;
using eventlog_layout::kFooter;
using eventlog_layout::kFooterSize;
using eventlog_layout::kHeaderSize;
using eventlog_layout::kLine;
using eventlog_layout::kMarker;
using eventlog_layout::kMarkup;
using eventlog_layout::kMaximumRows;
using eventlog_layout::kModule;
using eventlog_layout::kPlain;
using eventlog_layout::kPriority;
using eventlog_layout::kRowSize;
using eventlog_layout::kRowStartSize;
using eventlog_layout::kTime;
using Field = eventlog_layout::Field;

struct Row {
  bool marked = false;
  bool blank = true;  // every field blank
  std::string time, priority, module, line, description;  // without their padding
};

struct Log {
  std::uint32_t count = 0, current = 0, capacity = 0;
  std::vector<Row> rows;  // rows[0] is row 1
};

enum class Rules {
  // As the log must be after any run without failures: one marker exactly at
  // row current when there are entries (none otherwise), rows 1..count hold
  // entries and the others are blank.
  Exact,
  // As it may be after a failed or interrupted write: at most one marker, at
  // row current or the row after it, and rows that the counters name may be
  // blank (an entry that was never written); everything else as Exact.
  Interrupted,
  // The layout: the frame, header, footer and every row's fixed markup and
  // prefix; what the rows hold, and where the marker is, are not
  // looked at (a damaged file that a log took as it was).
  Layout,
  // The frame alone: counters that agree with each other and the size.
  Frame,
};

// The field's text without its blank padding.
inline std::string FieldText(const char* row, Field field) {
  std::string text(row + field.offset, field.width);
  const std::size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Whether a field's bytes could have been written for an entry: no markup
// characters (texts are written with them as character references).
inline bool PlainText(const char* row, Field field) {
  for (std::size_t i = 0; i < field.width; ++i) {
    const char c = row[field.offset + i];
    if (c == '<' || c == '>') return false;
  }
  return true;
}

// Reads a counter: its opening, digits left-aligned in a blank field, its
// closing.
inline bool ParseCounter(const std::string& bytes, std::size_t at, std::uint32_t& value, std::string& why) {
  using eventlog_layout::kCounterClose;
  using eventlog_layout::kCounterOpen;
  const std::size_t first = kCounterOpen.size();
  const std::size_t end = first + eventlog_layout::kCounterWidth;
  const std::string counter = bytes.substr(at, kCounterSize);
  if (counter.compare(0, first, kCounterOpen) != 0 || counter.compare(end, kCounterClose.size(), kCounterClose) != 0) {
    why = "counter at " + std::to_string(at) + " is not a comment";
    return false;
  }
  std::size_t i = first;
  std::uint64_t v = 0;
  while (i < end && counter[i] >= '0' && counter[i] <= '9') v = v * 10 + static_cast<unsigned>(counter[i++] - '0');
  if (i == first || i - first > 5) {
    why = "counter at " + std::to_string(at) + " has no number of at most 5 digits";
    return false;
  }
  for (; i < end; ++i)
    if (counter[i] != ' ') {
      why = "counter at " + std::to_string(at) + " is not blank after its digits";
      return false;
    }
  value = static_cast<std::uint32_t>(v);
  return true;
}

// Empty when the bytes are a well-formed log under the rules; otherwise what
// is wrong. The parsed log goes to out when given.
inline std::string Check(const std::string& bytes, Log* out = nullptr, Rules rules = Rules::Exact) {
  Log log;
  std::string why;
  if (bytes.size() < kFirstRow + kFooterSize) return "file of " + std::to_string(bytes.size()) + " bytes is too short";
  if (!ParseCounter(bytes, 0, log.count, why) || !ParseCounter(bytes, kCounterSize, log.current, why) ||
      !ParseCounter(bytes, 2 * kCounterSize, log.capacity, why))
    return why;
  if (log.capacity > kMaximumRows) return "row count above the maximum";
  if (bytes.size() != FileSize(log.capacity))
    return "size " + std::to_string(bytes.size()) + " for " + std::to_string(log.capacity) + " rows";
  if (log.count > log.capacity || log.current > log.capacity) return "counters beyond the row count";
  if (log.count == 0 && log.current != 0 && log.current != log.capacity)
    return "no entries but current " + std::to_string(log.current);
  if (log.count > 0 && log.count < log.capacity && log.current != log.count)
    return "not wrapped but current " + std::to_string(log.current) + " with count " + std::to_string(log.count);
  if (log.count > 0 && log.count == log.capacity && log.current == 0) return "full log with current 0";

  if (rules == Rules::Frame) {
    if (out) *out = log;
    return "";
  }
  if (bytes.compare(3 * kCounterSize, kHeaderSize, Header()) != 0) return "header differs";
  if (bytes.compare(FileSize(log.capacity) - kFooterSize, kFooterSize, kFooter) != 0) return "footer differs";
  std::vector<std::uint32_t> marked;
  for (std::uint32_t k = 1; k <= log.capacity; ++k) {
    const char* row = bytes.data() + kFirstRow + (k - 1) * kRowSize;
    const std::string where = "row " + std::to_string(k) + ": ";
    Row parsed;
    if (bytes.compare(kFirstRow + (k - 1) * kRowSize, kRowStartSize, kMarker) == 0) {
      parsed.marked = true;
      marked.push_back(k);
    } else if (bytes.compare(kFirstRow + (k - 1) * kRowSize, kRowStartSize, kPlain) != 0) {
      return where + "prefix is neither plain nor the marker";
    }
    for (const auto& piece : kMarkup)
      if (std::string(row + piece.offset, std::char_traits<char>::length(piece.text)) != piece.text)
        return where + "markup at offset " + std::to_string(piece.offset) + " differs";
    const bool content = rules != Rules::Layout;
    for (Field field : eventlog_layout::kFields)
      if (content && !PlainText(row, field))
        return where + "field at offset " + std::to_string(field.offset) + " holds markup";
    parsed.time = FieldText(row, kTime);
    parsed.priority = FieldText(row, kPriority);
    parsed.module = FieldText(row, kModule);
    parsed.line = FieldText(row, kLine);
    parsed.description = FieldText(row, kDescription);
    parsed.blank = parsed.time.empty() && parsed.priority.empty() && parsed.module.empty() &&
                   parsed.line.empty() && parsed.description.empty();
    log.rows.push_back(parsed);
    if (!content) continue;
    if (!parsed.blank && parsed.priority.empty()) return where + "an entry without a priority";
    const bool counted = log.count == log.capacity || k <= log.count;
    if (!counted && !parsed.blank) return where + "holds an entry beyond count";
    if (counted && parsed.blank && rules == Rules::Exact) return where + "counted but blank";
  }
  if (rules == Rules::Exact) {
    if (log.count == 0 && !marked.empty()) return "a marker without entries";
    if (log.count > 0 && (marked.size() != 1 || marked.front() != log.current))
      return std::to_string(marked.size()) + " markers, current " + std::to_string(log.current);
  } else if (rules == Rules::Interrupted) {
    if (marked.size() > 1) return std::to_string(marked.size()) + " markers";
    if (marked.size() == 1 && log.capacity > 0) {
      const std::uint32_t next = log.current % log.capacity + 1;
      if (marked.front() != log.current && marked.front() != next)
        return "marker at row " + std::to_string(marked.front()) + ", current " + std::to_string(log.current);
    }
  }
  if (out) *out = log;
  return "";
}

// The entries in order of age, oldest first, as the counters name them
// (blank rows left out).
inline std::vector<Row> OldestFirst(const Log& log) {
  std::vector<Row> entries;
  if (log.count == 0) return entries;
  const bool wrapped = log.count == log.capacity;
  const std::uint32_t first = wrapped ? log.current % log.capacity + 1 : 1;
  for (std::uint32_t i = 0; i < log.count; ++i) {
    const Row& row = log.rows[(first - 1 + i) % log.capacity];
    if (!row.blank) entries.push_back(row);
  }
  return entries;
}

// A text as an entry's field shows it: &, <, > and " as character
// references, cut before the first reference or UTF-8 character (a lead byte
// with all its continuation bytes; any other byte counts alone) whose form no
// longer fits the width.
inline std::string Shown(const std::string& text, std::size_t width) {
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
    for (std::size_t k = 1; k < length; ++k)
      if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 1;
    std::string form = text.substr(i, length);
    if (form == "&") form = "&amp;";
    if (form == "<") form = "&lt;";
    if (form == ">") form = "&gt;";
    if (form == "\"") form = "&quot;";
    if (shown.size() + form.size() > width) break;
    shown += form;
    i += length;
  }
  const std::size_t end = shown.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : shown.substr(0, end + 1);
}

}  // namespace eventlog_check
