#include "osdep/InternalEventLog.h"

#include "osdep/AbsTime.h"
#include "osdep/AbsTimeToString.h"
#include "osdep/Exception.h"
#include "osdep/InternalEventLogFormat.h"
#include "osdep/PublicAppDataFolder.h"
#include "osdep/path.h"
#include "platform/win32.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace qv::brel::osdep {

namespace {

using namespace eventlog_format;

static_assert(kMaximumRows == InternalEventLog::kMaximumRows && kCounterSize == InternalEventLog::kCounterSize &&
                  kHeaderSize == InternalEventLog::kHeaderSize &&
                  kFirstRowOffset == InternalEventLog::kFirstRowOffset &&
                  kRowSize == InternalEventLog::kRowSize && kFooterSize == InternalEventLog::kFooterSize &&
                  kPrefixSize == InternalEventLog::kPrefixSize,
              "the file's format and the log's layout agree");

// Blank rows are written in groups, so that creating a large log takes few
// calls.
constexpr std::uint32_t kBlankRowsPerWrite = 64;

// How often a writer follows a file that another process replaced, or opens
// a path again, before it gives up: a file is replaced only by a process that
// opens the log with another row count, so that many in a row mean a process
// that will not stop.
constexpr int kAttempts = 64;

void FillBlankRow(char* row) {
  std::memset(row, ' ', kRowSize);
  for (const Markup& piece : kRowMarkup) std::memcpy(row + piece.offset, piece.text, std::strlen(piece.text));
}

// A blank row that starts with the marker: every entry's row before its texts.
const char* MarkedBlankRow() {
  static const struct Row {
    char bytes[kRowSize];
    Row() {
      FillBlankRow(bytes);
      std::memcpy(bytes, kMarkerPrefix, kPrefixSize);
    }
  } row;
  return row.bytes;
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

// The HTML character reference for the characters that would otherwise be
// read as markup, or null for a character that stands for itself.
const char* CharacterReference(unsigned char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

// The bytes that are written as they are and need no look at what follows:
// ASCII but the terminator and the four characters above.
struct PlainBytes {
  bool plain[256] = {};
  PlainBytes() {
    for (int c = 1; c < 0x80; ++c) plain[c] = CharacterReference(static_cast<unsigned char>(c)) == nullptr;
  }
};
const PlainBytes kPlainBytes;

// The length of the UTF-8 character that starts at p with all its
// continuation bytes, or 1 for a byte that starts none (the text's
// terminator, being no continuation byte, ends the look).
std::uint32_t CharacterLength(const unsigned char* p) {
  const unsigned char lead = p[0];
  const std::uint32_t length = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
  for (std::uint32_t i = 1; i < length; ++i)
    if ((p[i] & 0xC0) != 0x80) return 1;
  return length;
}

// Copies text into its field with &, <, > and " written as character
// references, so that a text holding markup shows as text and cannot break the
// table. Runs of plain bytes are copied at once. The text is cut at the
// field's width before the first reference or UTF-8 character that no longer
// fits whole; plain bytes fit one by one.
void CopyEscapedField(char* row, Field field, const char* text) {
  if (!text) return;
  char* out = row + field.offset;
  std::uint32_t used = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    const unsigned char* run = p;
    const std::uint32_t room = field.width - used;
    while (kPlainBytes.plain[*p] && static_cast<std::uint32_t>(p - run) < room) ++p;
    const auto plain = static_cast<std::uint32_t>(p - run);
    std::memcpy(out + used, run, plain);
    used += plain;
    if (*p == 0 || used == field.width) return;
    if (const char* reference = CharacterReference(*p)) {
      const auto size = static_cast<std::uint32_t>(std::strlen(reference));
      if (used + size > field.width) return;
      std::memcpy(out + used, reference, size);
      used += size;
      ++p;
      continue;
    }
    const std::uint32_t size = CharacterLength(p);
    if (used + size > field.width) return;
    std::memcpy(out + used, p, size);
    used += size;
    p += size;
  }
}

// Writes value in decimal (with a minus sign when negative) into its field,
// cut to the field's width, with the digits made on the stack.
void CopyNumber(char* row, Field field, std::int64_t value) {
  char text[24];
  std::uint32_t length = 0;
  std::uint64_t magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    text[length++] = '-';
    magnitude = 0 - magnitude;
  }
  char digits[20];
  std::uint32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count > 0) text[length++] = digits[--count];
  std::memcpy(row + field.offset, text, std::min(length, field.width));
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

bool WriteAll(BinaryFile& file, const void* data, std::uint32_t size) {
  return size == 0 || file.write(data, size) == static_cast<std::int32_t>(size);
}

// The three counters, made without an allocation (they are written after an
// entry's row, where a refused allocation would leave stale counters), in one
// write at offset 0: the counters of the file are always those of one writer.
bool WriteCounters(BinaryFile& file, std::uint32_t count, std::uint32_t current, std::uint32_t capacity) {
  char text[3 * kCounterSize];
  const std::uint32_t values[] = {count, current, capacity};
  for (std::uint32_t k = 0; k < 3; ++k) {
    char* counter = text + k * kCounterSize;
    std::memcpy(counter, kCounterText, kCounterSize);
    std::uint32_t value = values[k];
    char digits[kCounterDigitsWidth];
    std::uint32_t length = 0;
    do {
      digits[length++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && length < kCounterDigitsWidth);
    for (std::uint32_t i = 0; i < length; ++i) counter[kCounterDigitsOffset + i] = digits[length - 1 - i];
  }
  return file.seek(0, 0) == 0 && WriteAll(file, text, sizeof text);
}

bool WriteBlankRows(BinaryFile& file, std::uint32_t rows) {
  std::vector<char> blank(static_cast<std::size_t>(std::min(rows, kBlankRowsPerWrite)) * kRowSize);
  for (std::size_t at = 0; at < blank.size(); at += kRowSize) FillBlankRow(blank.data() + at);
  while (rows > 0) {
    const std::uint32_t group = std::min(rows, kBlankRowsPerWrite);
    if (!WriteAll(file, blank.data(), group * kRowSize)) return false;
    rows -= group;
  }
  return true;
}

// Where a resize writes the new ring before it replaces the file.
std::basic_string<WCHAR> RingPath(const std::basic_string<WCHAR>& path) { return path + QV_W(".new"); }

// The file's lock for a scope.
class HeldLock {
 public:
  explicit HeldLock(BinaryFile& file) : file_(file) {}
  ~HeldLock() { file_.unlock(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  BinaryFile& file_;
};

}  // namespace

WString EventLogPath(const char* executablePath) {
  const WString shared = PublicAppDataFolder();
  const WString folder = JoinPath(shared, WString(QV_W("Brel\\Error Logs\\")));
  // Every folder below the common application-data folder is shared with the
  // other users; Brel and Error Logs are looked at wherever they lie.
  const WString common = CommonAppDataFolder();
  const bool belowCommon = !common.empty() && folder.length() > common.length() &&
                           std::memcmp(folder.data(), common.data(), common.length() * sizeof(WCHAR)) == 0 &&
                           folder[common.length()] == u'\\';
  try {
    CreateSharedDirectories(belowCommon ? common : shared, folder.c_str());
  } catch (const exception::ObjectAlreadyExists&) {
    // Something that is no folder is in the way: the log cannot be opened.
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
    : path_(path.c_str(), path.length()),
      capacity_(rows > kMaximumRows ? kMaximumRows : rows),
      count_(0),
      current_(0),
      minimumPriority_(minimumPriority) {
  if (acquire(true)) unlock();
}

InternalEventLog::~InternalEventLog() { close(); }

// Opens the file at the path, or creates it when there is none (a file that
// another process made meanwhile is opened). False, with the file closed,
// when neither can be done or the open is refused.
bool InternalEventLog::openAtPath() {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    for (const Shared how : {Shared::OpenExisting, Shared::CreateNew}) {
      try {
        openShared(path_.c_str(), how);
        return true;
      } catch (const WinError& error) {
        const auto expected = how == Shared::OpenExisting ? ERROR_FILE_NOT_FOUND : ERROR_FILE_EXISTS;
        if (error.osError() != static_cast<std::int32_t>(expected)) return false;
      } catch (const exception::Exception&) {
        return false;
      }
    }
  }
  return false;
}

// Takes the lock of the file at the path and makes that file a well-formed
// log, whose counters count_, current_ and capacity_ then hold (steps 1 and 2
// of the protocol above): a file that another process replaced is followed,
// and so is one that this call replaces (a resize, when mayResize, or the
// rebuild of a damaged file). Opening takes the whole look at the file, an
// entry only reads the counters. True with the lock held; false without it,
// the file closed when it can no longer be written.
bool InternalEventLog::acquire(bool mayResize) {
  bool opening = mayResize;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!isOpen() && !openAtPath()) return false;
    if (!lock()) return false;
    if (identityAt(path_.c_str()) == Identity::Other) {
      unlock();
      close();
      continue;
    }
    if (!opening) {
      StoredCounters stored;
      if (readCounters(stored) && stored.rows == capacity_ && describesCounters(stored)) {
        count_ = static_cast<std::uint32_t>(stored.count);
        current_ = static_cast<std::uint32_t>(stored.current);
        return true;
      }
    } else {
      DeleteFileW(RingPath(path_).c_str());  // left by a killed resize
    }
    if (prepare(mayResize) == Outcome::Kept) return isOpen();
    unlock();
    close();
    mayResize = false;
    opening = true;
  }
  unlock();
  close();
  return false;
}

// Makes the file, whose lock is held, a well-formed log: a file too short for
// its counters is written anew, one that its counters do not describe is
// rebuilt from the entries that can be read, and one of another row count is
// resized when mayResize (else its row count is taken). An entry that a
// writer stopped in the middle of is mended. Closes the file when it cannot
// be used.
InternalEventLog::Outcome InternalEventLog::prepare(bool mayResize) {
  readFailed_ = false;  // a failure of an earlier look is tried again
  StoredCounters stored;
  if (!readCounters(stored)) {
    // A file too short for its counters is made anew; one that could not be
    // read is left alone, closed, with its entries.
    if (readFailed_) {
      close();
      return Outcome::Kept;
    }
    createFile();
    return Outcome::Kept;
  }
  if (!describesFile(stored)) return salvage();
  count_ = static_cast<std::uint32_t>(stored.count);
  current_ = static_cast<std::uint32_t>(stored.current);
  const auto storedRows = static_cast<std::uint32_t>(stored.rows);
  recoverInterruptedEntry(storedRows);
  if (storedRows == capacity_) return Outcome::Kept;
  if (!mayResize) {
    capacity_ = storedRows;
    return Outcome::Kept;
  }
  return rebuild(storedRows);
}

// An entry is written in three steps: the plain prefix over the newest row's
// marker, the new row (with the marker), then the counters. A writer that
// stopped between them (killed, or failing) leaves no marker at all, or the
// marker on the row after the newest; a writer killed inside a write that
// crosses a page of the file may even leave that row torn, its start new and
// the rest old, or a prefix half written. Opening therefore blanks a row after
// the newest whose prefix is the marker or neither prefix: the entry being
// written is lost, and with it the oldest entry it was replacing, but no row
// is read as an entry it is not. A newest row without the marker gets it back
// (in a ring of one row too, whose newest row is also the next one). Nothing
// changes when a row cannot be read.
void InternalEventLog::recoverInterruptedEntry(std::uint32_t rows) {
  if (rows == 0) return;
  char row[kRowSize];
  const std::uint32_t next = current_ % rows + 1;
  if (next != current_ || count_ == 0) {
    const bool read = readRows(next, 1, row);
    readFailed_ = false;
    if (read && std::memcmp(row, kPlainPrefix, kPrefixSize) != 0) {
      FillBlankRow(row);
      if (seek(RowOffset(next), 0) == RowOffset(next)) WriteAll(*this, row, kRowSize);
    }
  }
  if (count_ == 0 || current_ == 0) return;
  const bool read = readRows(current_, 1, row);
  readFailed_ = false;
  if (!read || IsMarked(row)) return;
  if (seek(RowOffset(current_), 0) == RowOffset(current_)) WriteAll(*this, kMarkerPrefix, kPrefixSize);
}

// The three counters from one read of the first 54 bytes; a counter whose
// digits lie beyond what could be read makes it fail. The digits of each are
// parsed as far as the 32 bytes from their place, or the end of the read.
bool InternalEventLog::readCounters(StoredCounters& stored) {
  char text[3 * kCounterSize];
  if (seek(0, 0) != 0) {
    readFailed_ = true;
    return false;
  }
  std::int32_t got = 0;
  while (got < static_cast<std::int32_t>(sizeof text)) {
    const std::int32_t more = read(text + got, sizeof text - static_cast<std::uint32_t>(got));
    if (more < 0) readFailed_ = true;
    if (more <= 0) break;
    got += more;
  }
  std::int64_t* values[] = {&stored.count, &stored.current, &stored.rows};
  for (std::uint32_t k = 0; k < 3; ++k) {
    const auto at = static_cast<std::int32_t>(k * kCounterSize + kCounterDigitsOffset);
    if (got <= at) return false;
    *values[k] = ParseCounter(text + at, std::min<std::int32_t>(32, got - at));
  }
  return true;
}

// Whether the stored counters describe a log that this class could have
// written:
//   - the stored row count is 0 to 99999;
//   - count and current are 0 to the stored row count;
//   - a log without entries has current 0 (rebuilt) or the row count (created);
//   - a log that has not wrapped (count below the row count) has its newest
//     entry in row count;
//   - a full log has its newest entry in a row from 1 to the row count.
bool InternalEventLog::describesCounters(const StoredCounters& stored) const {
  const std::int64_t rows = stored.rows;
  if (rows < 0 || rows > kMaximumRows) return false;
  if (stored.count < 0 || stored.count > rows) return false;
  if (stored.current < 0 || stored.current > rows) return false;
  if (stored.count == 0) return stored.current == 0 || stored.current == rows;
  if (stored.count < rows) return stored.current == stored.count;
  return stored.current != 0;
}

// The counters describe the file, and it is exactly as long as they say
// (643 + 685 x rows bytes). Only then are they trusted; every row that they
// name then lies inside the file.
bool InternalEventLog::describesFile(const StoredCounters& stored) {
  return describesCounters(stored) &&
         seek(0, 2) == static_cast<std::int32_t>(FileSize(static_cast<std::uint32_t>(stored.rows)));
}

// Writes a new, empty log over a file too short to hold its counters, which
// has nothing to keep: from its start, so that the file ends as long as the
// log. The counters' write result is not looked at: the next entry finds the
// file without them and makes it anew. The header is written at its own
// offset, so that a counter write that failed does not shift the rows. A file
// whose header, rows or footer cannot be written whole is closed: its rows
// would not all lie in the file.
void InternalEventLog::createFile() {
  count_ = 0;
  current_ = capacity_;
  WriteCounters(*this, 0, capacity_, capacity_);
  if (seek(kHeaderOffset, 0) != static_cast<std::int32_t>(kHeaderOffset) ||
      !WriteAll(*this, kHeader, kHeaderSize) || !WriteBlankRows(*this, capacity_) ||
      !WriteAll(*this, kFooter, kFooterSize))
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

// Writes the log anew with capacity_ rows beside the file (the kept rows, in
// order of age, the newest last and carrying the marker, then blank rows) and
// replaces the file by it. True when the path now names the new log; false,
// with the old file as it was and nothing left beside it, when the new one
// cannot be written whole or put in its place.
bool InternalEventLog::replaceWith(const char* rows, std::uint32_t kept) {
  const std::basic_string<WCHAR> ring = RingPath(path_);
  DeleteFileW(ring.c_str());
  BinaryFile file;
  try {
    file.openShared(ring.c_str(), Shared::CreateNew);
  } catch (const exception::Exception&) {
    return false;
  }
  const bool written = WriteCounters(file, kept, kept, capacity_) && WriteAll(file, kHeader, kHeaderSize) &&
                       WriteAll(file, rows, kept * kRowSize) && WriteBlankRows(file, capacity_ - kept) &&
                       WriteAll(file, kFooter, kFooterSize);
  file.close();
  constexpr DWORD kKeepGoing = REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS;
  if (written && ReplaceFileW(path_.c_str(), ring.c_str(), nullptr, kKeepGoing, nullptr, nullptr)) return true;
  DeleteFileW(ring.c_str());
  return false;
}

// Resizes a well-formed log: its newest min(count, capacity) entries are copied
// byte for byte, oldest first, so the newest keeps its marker and becomes the
// last of them. A read that fails although the counters and size were sound is
// treated as damage. A new ring that cannot be put in place leaves the log as
// it was, with its own row count.
InternalEventLog::Outcome InternalEventLog::rebuild(std::uint32_t storedRows) {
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
      return Outcome::Kept;
    }
    return salvage();
  }
  if (replaceWith(rows.get(), kept)) return Outcome::Replaced;
  capacity_ = storedRows;
  return Outcome::Kept;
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
// A file that cannot be rebuilt is closed: what its counters say cannot be
// written into.
InternalEventLog::Outcome InternalEventLog::salvage() {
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
    return Outcome::Kept;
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
    return Outcome::Kept;
  }
  if (copied > 0) std::memcpy(rows.data() + static_cast<std::size_t>(copied - 1) * kRowSize, kMarkerPrefix, kPrefixSize);
  if (replaceWith(rows.data(), copied)) return Outcome::Replaced;
  close();
  return Outcome::Kept;
}

bool InternalEventLog::addEvent(AbsTime time, std::uint32_t priority, const char* module,
                                std::int32_t line, const char* description) {
  if (!isOpen()) return false;
  if (priority < minimumPriority_ || capacity_ == 0) return true;
  try {
    // The row is made before the file is locked: a time text that cannot be
    // made writes nothing, and the lock is held only for the writes.
    char row[kRowSize];
    std::memcpy(row, MarkedBlankRow(), kRowSize);
    if (time != AbsTime::kNoTime) {
      char timeText[64];
      AbsTimeToNarrowString(time, nullptr, nullptr, 3, kLocalTime, false, nullptr, timeText, sizeof timeText);
      CopyEscapedField(row, kTimeField, timeText);
    }
    CopyNumber(row, kPriorityField, priority);
    CopyEscapedField(row, kModuleField, module);
    CopyNumber(row, kLineField, line);
    CopyEscapedField(row, kDescriptionField, description);
    return writeRow(row);
  } catch (const std::exception&) {
    return false;
  }
}

// Writes one entry's row into the row after the newest, which becomes the
// newest, with the file's lock held (steps 1 to 4 of the protocol).
bool InternalEventLog::writeRow(const char* row) {
  if (!acquire(false)) return false;
  HeldLock held(*this);
  if (capacity_ == 0) return true;  // another process made the log one of no rows
  const std::uint32_t next = current_ + 1 > capacity_ ? 1 : current_ + 1;
  if (current_ != 0 && current_ != next) {
    if (seek(RowOffset(current_), 0) != RowOffset(current_) || !WriteAll(*this, kPlainPrefix, kPrefixSize))
      return false;
  }
  current_ = next;
  if (count_ < capacity_) ++count_;
  if (seek(RowOffset(current_), 0) != RowOffset(current_) || !WriteAll(*this, row, kRowSize)) return false;
  return WriteCounters(*this, count_, current_, capacity_);
}

}  // namespace qv::brel::osdep
