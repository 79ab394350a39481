#include "EventLogReader.h"

#include "osdep/InternalEventLogFormat.h"

#include <algorithm>
#include <cstring>

namespace qv::eventlog {

namespace {

// The file's format as the library writes it, under the names the reader
// uses.
namespace layout {
namespace format = brel::osdep::eventlog_format;
using format::Field;
using format::FileSize;
using format::Markup;
using format::kCounterSize;
using format::kFooterSize;
using format::kHeaderSize;
using format::kMaximumRows;
using format::kRowSize;
constexpr std::size_t kFirstRow = format::kFirstRowOffset;
constexpr std::size_t kRowStartSize = format::kPrefixSize;
constexpr std::size_t kCounterWidth = format::kCounterDigitsWidth;
const std::string kCounterOpen(format::kCounterText, format::kCounterDigitsOffset);
const std::string kCounterClose(format::kCounterText + format::kCounterDigitsOffset + kCounterWidth);
const std::string kMarker(format::kMarkerPrefix);
const std::string kPlain(format::kPlainPrefix);
const std::string kFooter(format::kFooter);
const std::string& Header() {
  static const std::string text(format::kHeader);
  return text;
}
// The markup after each field (the first piece of a row is its prefix).
const Markup* const kMarkup = format::kRowMarkup + 1;
constexpr std::size_t kMarkupPieces = sizeof format::kRowMarkup / sizeof format::kRowMarkup[0] - 1;
constexpr Field kTime = format::kTimeField, kPriority = format::kPriorityField,
                kModule = format::kModuleField, kLine = format::kLineField,
                kDescription = format::kDescriptionField;
}  // namespace layout

constexpr std::size_t kCounterDigits = 4;  // where a counter's number starts
constexpr std::size_t kMaximumDigits = 5;
// Problems of single rows are listed up to this many; the rest are counted.
constexpr std::size_t kRowProblemsShown = 10;

const char* const kCounterNames[] = {"count (entries)", "current (newest row)", "rows"};

bool Same(const char* at, const std::string& text) { return std::memcmp(at, text.data(), text.size()) == 0; }
bool Same(const char* at, const char* text) { return std::memcmp(at, text, std::strlen(text)) == 0; }

bool IsMarked(const char* row) { return Same(row, layout::kMarker); }
bool IsPlain(const char* row) { return Same(row, layout::kPlain); }

// The offset within the row of the first piece of fixed markup that differs,
// or -1 when the row's start is one of the two starts and all its markup is
// intact.
long DamagedMarkup(const char* row) {
  if (!IsPlain(row) && !IsMarked(row)) return 0;
  for (std::size_t i = 0; i < layout::kMarkupPieces; ++i) {
    const layout::Markup& piece = layout::kMarkup[i];
    if (!Same(row + piece.offset, piece.text)) return static_cast<long>(piece.offset);
  }
  return -1;
}

// A field's text without its blank padding; the padding is skipped eight
// bytes at a time, since most of a field is padding.
std::string_view FieldOf(const char* row, layout::Field field) {
  const char* begin = row + field.offset;
  const char* end = begin + field.width;
  constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
  while (end - begin >= 8) {
    std::uint64_t word;
    std::memcpy(&word, end - 8, 8);
    if (word != kBlanks) break;
    end -= 8;
  }
  while (end > begin && end[-1] == ' ') --end;
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// The library's reading of a counter: up to 32 bytes from the number's offset,
// blanks skipped, an optional sign, then decimal digits; saturating far beyond
// any counter. False when no byte is there.
bool LenientCounter(std::string_view bytes, std::size_t at, std::int64_t& value) {
  if (bytes.size() <= at) return false;
  const std::string_view text = bytes.substr(at, 32);
  constexpr std::int64_t kSaturation = 1000000000000LL;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t number = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    number = std::min(kSaturation, number * 10 + (text[i] - '0'));
  value = negative ? -number : number;
  return true;
}

// Whether counter k's 18 bytes are in their comment: "<!--", a field, "-->\n".
bool CounterInComment(std::string_view bytes, int k) {
  const std::string_view counter = bytes.substr(static_cast<std::size_t>(k) * layout::kCounterSize,
                                                layout::kCounterSize);
  const std::size_t close = layout::kCounterOpen.size() + layout::kCounterWidth;
  return counter.size() == layout::kCounterSize &&
         counter.substr(0, layout::kCounterOpen.size()) == layout::kCounterOpen &&
         counter.substr(close) == layout::kCounterClose;
}

// What is wrong with counter k as the layout has it: in its comment, the
// number left-aligned in its blank field. Empty when nothing.
std::string CounterMarkupProblem(std::string_view bytes, int k) {
  const std::size_t at = static_cast<std::size_t>(k) * layout::kCounterSize;
  const std::string name = std::string("counter ") + kCounterNames[k] + " at offset " + std::to_string(at);
  if (bytes.size() < at + layout::kCounterSize) return name + " is cut off by the end of the file";
  if (!CounterInComment(bytes, k)) return name + " is not in its comment";
  const std::string_view field = bytes.substr(at + kCounterDigits, layout::kCounterWidth);
  const std::size_t digits = std::min(field.find_first_not_of("0123456789"), field.size());
  if (digits == 0 || digits > kMaximumDigits) return name + " has no number of 1 to 5 digits";
  if (field.find_first_not_of(' ', digits) != std::string_view::npos)
    return name + " has more than its number in its field";
  return "";
}

// Whether the bytes are the start of the library's frame: its header whole, or
// the three counters' comments (those the file holds whole) followed by what
// the file holds of the header, which a file shorter than its first row holds
// unchanged.
bool StartsLikeALog(std::string_view bytes) {
  const std::string& header = layout::Header();
  const std::size_t headerAt = 3 * layout::kCounterSize;
  if (bytes.size() >= layout::kFirstRow && bytes.substr(headerAt, header.size()) == header) return true;
  if (bytes.substr(0, layout::kCounterOpen.size()) != layout::kCounterOpen) return false;
  for (int k = 0; k < 3; ++k)
    if (bytes.size() >= static_cast<std::size_t>(k + 1) * layout::kCounterSize && !CounterInComment(bytes, k))
      return false;
  if (bytes.size() < layout::kFirstRow && bytes.size() > headerAt) {
    const std::string_view held = bytes.substr(headerAt);
    return held == std::string_view(header).substr(0, held.size());
  }
  return true;
}

// The library's test of whether the counters describe the file; the reason
// when they do not.
std::string CountersProblem(std::int64_t count, std::int64_t current, std::int64_t rows, std::size_t size) {
  if (rows < 0 || rows > layout::kMaximumRows)
    return "the row count " + std::to_string(rows) + " is outside 0 to 99999";
  if (count < 0 || count > rows)
    return "count " + std::to_string(count) + " is outside 0 to the " + std::to_string(rows) + " rows";
  if (current < 0 || current > rows)
    return "current " + std::to_string(current) + " is outside 0 to the " + std::to_string(rows) + " rows";
  if (count == 0) {
    if (current != 0 && current != rows)
      return "no entries, but current " + std::to_string(current) + " is neither 0 nor the row count";
  } else if (count < rows) {
    if (current != count)
      return "the ring has not wrapped (count " + std::to_string(count) + "), but current is " +
             std::to_string(current);
  } else if (current == 0) {
    return "a full ring with current 0";
  }
  const std::size_t expected = layout::FileSize(static_cast<std::uint32_t>(rows));
  if (size != expected)
    return "the file has " + std::to_string(size) + " bytes, " + std::to_string(rows) + " rows make " +
           std::to_string(expected);
  return "";
}

const char* RowAt(std::string_view bytes, std::uint32_t row) {
  return bytes.data() + layout::kFirstRow + static_cast<std::size_t>(row - 1) * layout::kRowSize;
}

// Collects row problems, listing the first few.
class RowProblems {
 public:
  explicit RowProblems(std::vector<std::string>& problems) : problems_(problems) {}
  ~RowProblems() {
    if (hidden_ > 0) problems_.push_back("and " + std::to_string(hidden_) + " more row problems");
  }
  void add(std::uint32_t row, const std::string& what) {
    if (shown_ < kRowProblemsShown) {
      problems_.push_back("row " + std::to_string(row) + ": " + what);
      ++shown_;
    } else {
      ++hidden_;
    }
  }

 private:
  std::vector<std::string>& problems_;
  std::size_t shown_ = 0, hidden_ = 0;
};

// A log whose counters do not describe it: its entries are the whole rows
// after the header that hold one, in ring order from the row after the one
// marked entry, otherwise in row order.
void Salvage(std::string_view bytes, Examination& exam) {
  std::uint32_t whole = 0;
  if (bytes.size() >= layout::kFirstRow)
    whole = static_cast<std::uint32_t>(
        std::min<std::size_t>((bytes.size() - layout::kFirstRow) / layout::kRowSize, layout::kMaximumRows));
  std::vector<std::size_t> marked;
  for (std::uint32_t row = 1; row <= whole; ++row) {
    Entry entry;
    if (!RowEntry(std::string_view(RowAt(bytes, row), layout::kRowSize), row, entry)) continue;
    if (IsMarked(RowAt(bytes, row))) marked.push_back(exam.entries.size());
    exam.entries.push_back(entry);
  }
  if (marked.size() == 1)
    std::rotate(exam.entries.begin(), exam.entries.begin() + static_cast<long>(marked.front()) + 1,
                exam.entries.end());
  exam.libraryOpen = "rebuilds it from the " + std::to_string(exam.entries.size()) +
                     " entries it can read whole, in this order";
}

}  // namespace

std::size_t LargestLogSize() { return layout::FileSize(layout::kMaximumRows); }

bool CountersDescribe(std::int64_t count, std::int64_t current, std::int64_t rows, std::uint64_t size) {
  return size <= LargestLogSize() && CountersProblem(count, current, rows, static_cast<std::size_t>(size)).empty();
}
std::size_t FirstRowOffset() { return layout::kFirstRow; }
std::size_t RowSize() { return layout::kRowSize; }

bool ReadCounters(std::string_view start, std::int64_t& count, std::int64_t& current, std::int64_t& rows) {
  return LenientCounter(start, kCounterDigits, count) &&
         LenientCounter(start, layout::kCounterSize + kCounterDigits, current) &&
         LenientCounter(start, 2 * layout::kCounterSize + kCounterDigits, rows);
}

bool RowEntry(std::string_view rowBytes, std::uint32_t row, Entry& entry) {
  const char* p = rowBytes.data();
  if (rowBytes.size() < layout::kRowSize || DamagedMarkup(p) >= 0) return false;
  entry.priority = FieldOf(p, layout::kPriority);
  if (entry.priority.empty()) return false;
  entry.row = row;
  entry.time = FieldOf(p, layout::kTime);
  entry.module = FieldOf(p, layout::kModule);
  entry.line = FieldOf(p, layout::kLine);
  entry.description = FieldOf(p, layout::kDescription);
  entry.content = std::string_view(p + layout::kRowStartSize, layout::kRowSize - layout::kRowStartSize);
  return true;
}

void Unescape(std::string_view text, std::string& out) {
  static const struct {
    std::string_view reference;
    char character;
  } kReferences[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) break;
    out.append(text.data() + at, amp - at);
    at = amp + 1;
    char character = '&';
    for (const auto& r : kReferences) {
      if (text.compare(amp, r.reference.size(), r.reference) == 0) {
        character = r.character;
        at = amp + r.reference.size();
        break;
      }
    }
    out += character;
  }
  out.append(text.data() + at, text.size() - at);
}

Examination Examine(std::string_view bytes) {
  Examination exam;
  if (bytes.empty()) {
    exam.notALog = "the file is empty";
    return exam;
  }
  if (bytes.size() > LargestLogSize()) {
    exam.notALog = "the file is larger than the largest event log (" + std::to_string(LargestLogSize()) +
                   " bytes)";
    return exam;
  }
  if (!StartsLikeALog(bytes)) {
    exam.notALog = "its start is neither the event log's counters nor its header";
    return exam;
  }
  exam.kind = Kind::Damaged;
  if (!ReadCounters(bytes, exam.count, exam.current, exam.rows)) {
    exam.problems.push_back("the file of " + std::to_string(bytes.size()) + " bytes is too short for its counters");
    exam.libraryOpen = "writes a new, empty log over it";
    return exam;
  }
  for (int k = 0; k < 3; ++k) {
    const std::string problem = CounterMarkupProblem(bytes, k);
    if (!problem.empty()) exam.problems.push_back(problem);
  }

  const std::string countersProblem = CountersProblem(exam.count, exam.current, exam.rows, bytes.size());
  if (!countersProblem.empty()) {
    exam.problems.push_back("counters: " + countersProblem);
    Salvage(bytes, exam);
    return exam;
  }
  exam.countersHold = true;
  const auto rows = static_cast<std::uint32_t>(exam.rows);
  const auto count = static_cast<std::uint32_t>(exam.count);
  const auto current = static_cast<std::uint32_t>(exam.current);
  if (bytes.substr(3 * layout::kCounterSize, layout::kHeaderSize) != layout::Header())
    exam.problems.push_back("the header differs from the event log's");
  if (bytes.substr(bytes.size() - layout::kFooterSize) != layout::kFooter)
    exam.problems.push_back("the footer differs from the event log's");

  // The library's open blanks a row after the newest that carries the marker
  // or neither start (an entry whose writing was interrupted), and gives the
  // newest entry's row its marker back.
  std::vector<std::string> repairs;
  const std::uint32_t next = rows ? current % rows + 1 : 0;
  const bool interrupted = rows > 0 && (next != current || count == 0) && !IsPlain(RowAt(bytes, next));
  // One pass over the rows: their problems, and their entries in row order.
  {
    RowProblems rowProblems(exam.problems);
    exam.entries.reserve(count);
    for (std::uint32_t row = 1; row <= rows; ++row) {
      const char* p = RowAt(bytes, row);
      const bool counted = count == rows || row <= count;
      if (row == next && interrupted) {
        rowProblems.add(row, std::string(IsMarked(p) ? "carries the marker" : "is torn") +
                                 " after the newest entry: an entry whose writing was interrupted");
        repairs.push_back("blanks row " + std::to_string(row) + " (an entry whose writing was interrupted)");
        continue;
      }
      Entry entry;
      if (RowEntry(std::string_view(p, layout::kRowSize), row, entry)) {
        if (counted) {
          exam.entries.push_back(entry);
        } else {
          rowProblems.add(row, "holds an entry beyond the count");
        }
      } else if (const long damaged = DamagedMarkup(p); damaged == 0) {
        rowProblems.add(row, "its start is neither the plain start nor the marker");
      } else if (damaged > 0) {
        rowProblems.add(row, "its markup at offset " + std::to_string(damaged) + " differs");
      } else if (!FieldOf(p, layout::kTime).empty() || !FieldOf(p, layout::kModule).empty() ||
                 !FieldOf(p, layout::kLine).empty() || !FieldOf(p, layout::kDescription).empty()) {
        rowProblems.add(row, "holds texts but no priority");
      } else if (counted) {
        rowProblems.add(row, "is counted, but blank");
      }
      if (IsMarked(p) && (row != current || count == 0)) {
        rowProblems.add(row, count == 0 ? std::string("carries the marker, but the log holds no entry")
                                        : "carries the marker, but the newest entry is in row " +
                                              std::to_string(current));
      }
    }
    if (count > 0 && !IsMarked(RowAt(bytes, current))) {
      rowProblems.add(current, "holds the newest entry, but lacks the marker");
      // A ring of one row is left so: its newest row is also the next one.
      if (current != next) repairs.push_back("puts the marker back on row " + std::to_string(current));
    }
  }
  exam.libraryOpen = repairs.empty() ? "uses it as it is" : repairs.front();
  if (repairs.size() > 1) exam.libraryOpen += " and " + repairs.back();

  // Oldest first: after a wrap from the row after the newest round to it.
  if (count == rows && rows > 0) {
    const auto oldest = std::lower_bound(exam.entries.begin(), exam.entries.end(), next,
                                         [](const Entry& entry, std::uint32_t row) { return entry.row < row; });
    std::rotate(exam.entries.begin(), oldest, exam.entries.end());
  }
  if (exam.problems.empty()) exam.kind = Kind::Valid;
  return exam;
}

}  // namespace qv::eventlog
