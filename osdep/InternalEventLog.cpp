#include "osdep/InternalEventLog.h"

#include "osdep/AbsTime.h"
#include "osdep/AbsTimeToString.h"
#include "osdep/Exception.h"
#include "osdep/IntegerToString.h"
#include "osdep/PublicAppDataFolder.h"
#include "osdep/path.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace qv::brel::osdep {

namespace {

const char kCounterText[] = "<!--          -->\n";
constexpr std::uint32_t kCounterDigitsOffset = 4;
constexpr std::uint32_t kCounterDigitsWidth = 10;

const char kHeader[] =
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
const char kFooter[] = "</table>\n</body>\n</html>\n";
const char kMarkerPrefix[] = "<tr bgcolor=\"#FFD700\"><td><a name=\"X\"></a>";
const char kPlainPrefix[] = "<tr bgcolor=\"#FFFFFF\"><td>                ";

static_assert(sizeof kCounterText - 1 == InternalEventLog::kCounterSize, "counter size");
static_assert(sizeof kHeader - 1 == InternalEventLog::kHeaderSize, "header size");
static_assert(sizeof kFooter - 1 == InternalEventLog::kFooterSize, "footer size");
static_assert(sizeof kMarkerPrefix - 1 == InternalEventLog::kPrefixSize, "marker size");
static_assert(sizeof kPlainPrefix - 1 == InternalEventLog::kPrefixSize, "prefix size");

// The fixed markup of a row outside its prefix, and the text fields.
struct Markup {
  std::uint32_t offset;
  const char* text;
};
const Markup kRowMarkup[] = {
    {0, "<tr bgcolor=\"#FFFFFF\"><td>"},  // replaced by a prefix in every written row
    {90, "</td><td align=center>"},
    {118, "</td><td>"},
    {382, "</td><td align=center>"},
    {410, "</td><td>"},
    {674, "</td></tr>\n"},
};

struct Field {
  std::uint32_t offset;
  std::uint32_t width;
};
constexpr Field kTimeField{42, 48};
constexpr Field kPriorityField{112, 6};
constexpr Field kModuleField{127, 255};
constexpr Field kLineField{404, 6};
constexpr Field kDescriptionField{419, 255};

constexpr std::uint32_t kRowSize = InternalEventLog::kRowSize;
constexpr std::uint32_t kPrefixSize = InternalEventLog::kPrefixSize;

// Blank rows are written in groups, so that creating a large log takes few
// calls.
constexpr std::uint32_t kBlankRowsPerWrite = 64;

void FillBlankRow(char* row) {
  std::memset(row, ' ', kRowSize);
  for (const Markup& piece : kRowMarkup) std::memcpy(row + piece.offset, piece.text, std::strlen(piece.text));
}

// A row can be copied into a rebuilt log when its prefix is one of the two
// prefixes and every other piece of its fixed markup is intact.
bool HasIntactMarkup(const char* row) {
  if (std::memcmp(row, kMarkerPrefix, kPrefixSize) != 0 &&
      std::memcmp(row, kPlainPrefix, kPrefixSize) != 0)
    return false;
  for (const Markup& piece : kRowMarkup) {
    if (piece.offset == 0) continue;
    if (std::memcmp(row + piece.offset, piece.text, std::strlen(piece.text)) != 0) return false;
  }
  return true;
}

// Every written entry has a priority text; a blank row has none.
bool HoldsEntry(const char* row) {
  if (!HasIntactMarkup(row)) return false;
  const char* priority = row + kPriorityField.offset;
  return std::any_of(priority, priority + kPriorityField.width, [](char c) { return c != ' '; });
}

bool IsMarked(const char* row) { return std::memcmp(row, kMarkerPrefix, kPrefixSize) == 0; }

// Copies text into its field, cut to the field's width.
void CopyField(char* row, Field field, const char* text, std::uint32_t length) {
  std::memcpy(row + field.offset, text, std::min(length, field.width));
}

// The HTML character reference for the characters that would otherwise be
// read as markup, or null for a character that stands for itself.
const char* CharacterReference(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

// Copies text into its field with &, <, > and " written as character
// references, so that a text holding markup shows as text and cannot break the
// table. The text is cut at the field's width before the first character whose
// form no longer fits whole, so no reference is ever split.
void CopyEscapedField(char* row, Field field, const char* text) {
  if (!text) return;
  char* out = row + field.offset;
  std::uint32_t used = 0;
  for (const char* p = text; *p; ++p) {
    const char* reference = CharacterReference(*p);
    const std::uint32_t size = reference ? static_cast<std::uint32_t>(std::strlen(reference)) : 1;
    if (used + size > field.width) return;
    if (reference) {
      std::memcpy(out + used, reference, size);
    } else {
      out[used] = *p;
    }
    used += size;
  }
}

AString DecimalText(std::uint32_t value) { return AString(IntegerToString(value, 10)); }

AString SignedDecimalText(std::int32_t value) {
  if (value >= 0) return DecimalText(static_cast<std::uint32_t>(value));
  const auto magnitude = static_cast<std::uint32_t>(-static_cast<std::int64_t>(value));
  return AString("-") + DecimalText(magnitude);
}

std::int32_t RowOffset(std::uint32_t row) {
  return static_cast<std::int32_t>(InternalEventLog::kFirstRowOffset + (row - 1) * kRowSize);
}

// The number parsed from the start of text: blanks skipped, an optional sign,
// then decimal digits up to the first other byte. No digits give 0. Values far
// beyond any counter saturate, so that they cannot wrap into range.
std::int64_t ParseCounter(const char* text, std::int32_t length) {
  constexpr std::int64_t kSaturation = 1000000000000LL;
  std::int32_t i = 0;
  while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min(kSaturation, value * 10 + (text[i] - '0'));
  return negative ? -value : value;
}

}  // namespace

WString EventLogPath(const char* executablePath) {
  const WString folder = JoinPath(PublicAppDataFolder(), WString(QV_W("Brel\\Error Logs\\")));
  try {
    CreateDirectories(folder.c_str());
  } catch (const exception::ObjectAlreadyExists&) {
    // The folder (or one of its parents) exists already.
  }
  WString name = FileNamePart(WString(executablePath));
  const WString::size_type dot = name.find(QV_W('.'));
  if (dot != WString::npos) name = name.substr(0, dot);
  name.append(QV_W(".html"));
  return JoinPath(folder, name);
}

// The three counters as stored in the file, before they are checked.
struct InternalEventLog::StoredCounters {
  std::int64_t count = 0;
  std::int64_t current = 0;
  std::int64_t rows = 0;
};

InternalEventLog::InternalEventLog(const WString& path, std::uint32_t rows,
                                   std::uint32_t minimumPriority)
    : capacity_(rows > kMaximumRows ? kMaximumRows : rows),
      count_(0),
      current_(0),
      minimumPriority_(minimumPriority) {
  try {
    open(path, ReadWrite);
  } catch (const OSException&) {
    try {
      open(path, ReadWrite | Create);
    } catch (const OSException&) {
      return;
    }
  }
  StoredCounters stored;
  if (!readCounters(stored)) {
    // A file too short for its counters is made anew; one that could not be
    // read is left alone, closed, with its entries.
    if (readFailed_) {
      close();
      return;
    }
    createFile(path);
    return;
  }
  if (!describesFile(stored)) {
    salvage(path);
    return;
  }
  count_ = static_cast<std::uint32_t>(stored.count);
  current_ = static_cast<std::uint32_t>(stored.current);
  recoverInterruptedEntry(static_cast<std::uint32_t>(stored.rows));
  if (stored.rows == capacity_) return;
  rebuild(path);
}

// An entry is written in three steps: the plain prefix over the newest row's
// marker, the new row (with the marker), then the counters. A writer that
// stopped between them (killed, or failing) leaves no marker at all, or the
// marker on the row after the newest; a writer killed inside a write that
// crosses a page of the file may even leave that row torn, its start new and
// the rest old, or a prefix half written. Opening therefore blanks a row after
// the newest whose prefix is the marker or neither prefix: the entry being
// written is lost, and with it the oldest entry it was replacing, but no row
// is read as an entry it is not. A newest row without the marker gets it back.
// Nothing changes when a row cannot be read.
void InternalEventLog::recoverInterruptedEntry(std::uint32_t rows) {
  if (rows == 0) return;
  char row[kRowSize];
  const std::uint32_t next = current_ % rows + 1;
  if (next != current_ || count_ == 0) {
    const bool read = readRows(next, 1, row);
    readFailed_ = false;
    if (read && std::memcmp(row, kPlainPrefix, kPrefixSize) != 0) {
      FillBlankRow(row);
      if (seek(RowOffset(next), 0) == RowOffset(next)) writeAll(row, kRowSize);
    }
  }
  if (count_ == 0 || current_ == 0 || current_ == next) return;
  const bool read = readRows(current_, 1, row);
  readFailed_ = false;
  if (!read || IsMarked(row)) return;
  if (seek(RowOffset(current_), 0) == RowOffset(current_)) writeAll(kMarkerPrefix, kPrefixSize);
}

InternalEventLog::~InternalEventLog() { close(); }

bool InternalEventLog::reopen(const WString& path) {
  close();
  try {
    open(path, ReadWrite | Create | Truncate);
  } catch (const OSException&) {
    return false;
  }
  return true;
}

// The digits are made here, without an allocation: counters are written after
// a rebuild has truncated the file and after an entry's row, where a refused
// allocation would lose the whole log or leave stale counters.
bool InternalEventLog::writeCounter(std::uint32_t value) {
  char text[kCounterSize];
  std::memcpy(text, kCounterText, kCounterSize);
  char digits[kCounterDigitsWidth];
  std::uint32_t length = 0;
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && length < kCounterDigitsWidth);
  for (std::uint32_t i = 0; i < length; ++i) text[kCounterDigitsOffset + i] = digits[length - 1 - i];
  return write(text, kCounterSize) == static_cast<std::int32_t>(kCounterSize);
}

bool InternalEventLog::writeCounters(std::uint32_t first, std::uint32_t second,
                                     std::uint32_t third) {
  return seek(0, 0) == 0 && writeCounter(first) && writeCounter(second) && writeCounter(third);
}

bool InternalEventLog::readCounter(std::int32_t offset, std::int64_t& value) {
  char text[32];
  if (seek(offset, 0) != offset) {
    readFailed_ = true;
    return false;
  }
  const std::int32_t got = read(text, sizeof text);
  if (got < 0) readFailed_ = true;
  if (got <= 0) return false;
  value = ParseCounter(text, got);
  return true;
}

bool InternalEventLog::readCounters(StoredCounters& stored) {
  return readCounter(kCounterDigitsOffset, stored.count) &&
         readCounter(kCounterSize + kCounterDigitsOffset, stored.current) &&
         readCounter(2 * kCounterSize + kCounterDigitsOffset, stored.rows);
}

// Whether the stored counters describe a log that this class could have
// written, and the file is exactly as long as they say. Only then are they
// trusted; every row that they name then lies inside the file. The rules:
//   - the stored row count is 0 to 99999, and the file is 643 + 685 x rows
//     bytes long;
//   - count and current are 0 to the stored row count;
//   - a log without entries has current 0 (rebuilt) or the row count (created);
//   - a log that has not wrapped (count below the row count) has its newest
//     entry in row count;
//   - a full log has its newest entry in a row from 1 to the row count.
bool InternalEventLog::describesFile(const StoredCounters& stored) {
  const std::int64_t rows = stored.rows;
  if (rows < 0 || rows > kMaximumRows) return false;
  if (stored.count < 0 || stored.count > rows) return false;
  if (stored.current < 0 || stored.current > rows) return false;
  if (stored.count == 0) {
    if (stored.current != 0 && stored.current != rows) return false;
  } else if (stored.count < rows) {
    if (stored.current != stored.count) return false;
  } else if (stored.current == 0) {
    return false;
  }
  return seek(0, 2) == static_cast<std::int32_t>(FileSize(static_cast<std::uint32_t>(rows)));
}

bool InternalEventLog::writeAll(const void* data, std::uint32_t size) {
  return size == 0 || write(data, size) == static_cast<std::int32_t>(size);
}

bool InternalEventLog::writeBlankRows(std::uint32_t rows) {
  std::vector<char> blank(static_cast<std::size_t>(std::min(rows, kBlankRowsPerWrite)) * kRowSize);
  for (std::size_t at = 0; at < blank.size(); at += kRowSize) FillBlankRow(blank.data() + at);
  while (rows > 0) {
    const std::uint32_t group = std::min(rows, kBlankRowsPerWrite);
    if (!writeAll(blank.data(), group * kRowSize)) return false;
    rows -= group;
  }
  return true;
}

// Writes a new, empty log. The counters' write result is not looked at: the
// next entry writes them again. The header is written at its own offset, so
// that a counter write that failed does not shift the rows. A file whose
// header, rows or footer cannot be written whole is closed: its rows would not
// all lie in the file, and later entries would be written beyond its end.
void InternalEventLog::createFile(const WString& path) {
  if (!reopen(path)) return;
  count_ = 0;
  current_ = capacity_;
  writeCounters(0, capacity_, capacity_);
  if (seek(kHeaderOffset, 0) != static_cast<std::int32_t>(kHeaderOffset) ||
      !writeAll(kHeader, kHeaderSize) || !writeBlankRows(capacity_) ||
      !writeAll(kFooter, kFooterSize))
    close();
}

// Reads rows rows starting at row firstRow (1-based) into into; true when all
// of them were read whole.
bool InternalEventLog::readRows(std::uint32_t firstRow, std::uint32_t rows, char* into) {
  if (rows == 0) return true;
  const std::int32_t offset = RowOffset(firstRow);
  if (seek(offset, 0) != offset) {
    readFailed_ = true;
    return false;
  }
  std::uint32_t left = rows * kRowSize;
  while (left > 0) {
    const std::int32_t got = read(into, left);
    if (got < 0) readFailed_ = true;
    if (got <= 0) return false;
    into += got;
    left -= static_cast<std::uint32_t>(got);
  }
  return true;
}

// Writes the log anew with capacity_ rows: the kept rows (in order of age, the
// newest last and carrying the marker) followed by blank rows. The file is
// closed for good when it cannot be truncated or a write fails.
void InternalEventLog::writeFile(const WString& path, const char* rows, std::uint32_t kept) {
  if (!reopen(path)) return;
  current_ = kept;
  if (!writeCounters(kept, kept, capacity_) || !writeAll(kHeader, kHeaderSize) ||
      !writeAll(rows, kept * kRowSize) || !writeBlankRows(capacity_ - kept) ||
      !writeAll(kFooter, kFooterSize)) {
    close();
    return;
  }
  count_ = kept;
}

// Resizes a well-formed log: its newest min(count, capacity) entries are copied
// byte for byte, oldest first, so the newest keeps its marker and becomes the
// last of them. A read that fails although the counters and size were sound is
// treated as damage.
void InternalEventLog::rebuild(const WString& path) {
  const std::uint32_t kept = std::min(count_, capacity_);
  // Not cleared first: every byte is read from the file before it is used.
  std::unique_ptr<char[]> rows(new char[static_cast<std::size_t>(kept) * kRowSize]);
  // The kept entries wrap when there are more of them than rows up to current.
  const std::uint32_t older = kept > current_ ? kept - current_ : 0;
  const std::uint32_t newer = kept - older;
  if (!readRows(count_ - kept + current_ + 1, older, rows.get()) ||
      !readRows(current_ - newer + 1, newer, rows.get() + static_cast<std::size_t>(older) * kRowSize)) {
    rows.reset();
    if (readFailed_) {
      close();  // the file system refused: the file keeps its entries
      return;
    }
    salvage(path);
    return;
  }
  writeFile(path, rows.get(), kept);
}

// Rebuilds a log whose counters or size cannot be trusted, keeping every entry
// that can be read whole. The rules:
//   - the rows looked at are the whole 685-byte rows that lie in the file after
//     the header, at most 99999 of them; the counters are not used;
//   - a row holds an entry when its prefix is the marker or the plain prefix,
//     the rest of its fixed markup is intact and its Priority field is not
//     blank (every written entry has a priority);
//   - when exactly one entry carries the marker, it is the newest and the
//     entries run in ring order from the row after it; otherwise they are taken
//     in row order, the last row's entry as the newest;
//   - the newest min(entries, capacity) are kept, oldest first; each gets the
//     plain prefix and the newest the marker.
void InternalEventLog::salvage(const WString& path) {
  const std::int32_t size = seek(0, 2);
  if (size < 0) readFailed_ = true;
  std::uint32_t whole = 0;
  if (size >= static_cast<std::int32_t>(kFirstRowOffset))
    whole = std::min((static_cast<std::uint32_t>(size) - kFirstRowOffset) / kRowSize, kMaximumRows);

  // Find the entries, a group of rows at a time.
  std::vector<std::uint32_t> entries;  // 0-based row indexes
  std::vector<std::uint32_t> marked;
  {
    constexpr std::uint32_t kRowsPerRead = 256;
    std::vector<char> group(static_cast<std::size_t>(kRowsPerRead) * kRowSize);
    for (std::uint32_t first = 0; first < whole; first += kRowsPerRead) {
      const std::uint32_t rows = std::min(kRowsPerRead, whole - first);
      if (!readRows(first + 1, rows, group.data())) break;
      for (std::uint32_t i = 0; i < rows; ++i) {
        const char* row = group.data() + static_cast<std::size_t>(i) * kRowSize;
        if (!HoldsEntry(row)) continue;
        entries.push_back(first + i);
        if (IsMarked(row)) marked.push_back(first + i);
      }
    }
  }
  if (readFailed_) {
    close();  // the file system refused: the file keeps its entries
    return;
  }
  if (marked.size() == 1) {
    const auto newest = std::find(entries.begin(), entries.end(), marked.front());
    std::rotate(entries.begin(), newest + 1, entries.end());
  }

  const std::uint32_t kept = std::min(static_cast<std::uint32_t>(entries.size()), capacity_);
  std::vector<char> rows(static_cast<std::size_t>(kept) * kRowSize);
  std::uint32_t copied = 0;
  for (std::size_t i = entries.size() - kept; i < entries.size(); ++i) {
    char* row = rows.data() + static_cast<std::size_t>(copied) * kRowSize;
    if (!readRows(entries[i] + 1, 1, row) || !HoldsEntry(row)) continue;
    std::memcpy(row, kPlainPrefix, kPrefixSize);
    ++copied;
  }
  if (readFailed_) {
    close();
    return;
  }
  if (copied > 0) std::memcpy(rows.data() + static_cast<std::size_t>(copied - 1) * kRowSize, kMarkerPrefix, kPrefixSize);
  writeFile(path, rows.data(), copied);
}

bool InternalEventLog::addEvent(AbsTime time, std::uint32_t priority, const char* module,
                                std::int32_t line, const char* description) {
  if (!isOpen()) return false;
  if (priority < minimumPriority_ || capacity_ == 0) return true;
  try {
    const AString priorityText = DecimalText(priority);
    const AString lineText = SignedDecimalText(line);
    AString timeText;
    if (time != AbsTime::kNoTime)
      timeText = AString(AbsTimeToString(time, nullptr, nullptr, 3, 1, false, nullptr));
    return writeRow(timeText, priorityText, module, lineText, description);
  } catch (const std::exception&) {
    return false;
  }
}

// Writes one entry into the row after the newest, which becomes the newest.
// Priority and line texts longer than their 6-byte fields are cut to them, so
// that the markup after the fields stays intact.
bool InternalEventLog::writeRow(const AString& time, const AString& priority, const char* module,
                                const AString& line, const char* description) {
  if (current_ != 0) {
    if (seek(RowOffset(current_), 0) != RowOffset(current_) || !writeAll(kPlainPrefix, kPrefixSize))
      return false;
  }
  current_ = current_ + 1 > capacity_ ? 1 : current_ + 1;
  if (count_ < capacity_) ++count_;

  char row[kRowSize];
  FillBlankRow(row);
  std::memcpy(row, kMarkerPrefix, kPrefixSize);
  CopyEscapedField(row, kTimeField, time.c_str());
  CopyField(row, kPriorityField, priority.c_str(), priority.length());
  CopyEscapedField(row, kModuleField, module);
  CopyField(row, kLineField, line.c_str(), line.length());
  CopyEscapedField(row, kDescriptionField, description);

  if (seek(RowOffset(current_), 0) != RowOffset(current_) || !writeAll(row, kRowSize)) return false;
  return writeCounters(count_, current_, capacity_);
}

}  // namespace qv::brel::osdep
