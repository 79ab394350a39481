// Reading the library's event log files: whether a file is one, whether it
// describes a valid ring and what is wrong when not, and its entries oldest
// first, taken as the library's open takes them.
//
// The file's format is the library's own (osdep/InternalEventLogFormat.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::eventlog {

// One entry: its row (from 1) and its fields as the file holds them, without
// their blank padding and still escaped (&amp; &lt; &gt; &quot;).
struct Entry {
  std::uint32_t row = 0;
  std::string_view time, priority, module, line, description;
  // The row's bytes after its prefix, which tell one entry from another.
  std::string_view content;
};

enum class Kind {
  Valid,    // a ring as the library writes it
  Damaged,  // one of the library's files, with what is wrong in problems
  NotALog,  // no event log at all
};

struct Examination {
  Kind kind = Kind::NotALog;
  // Why the bytes are no event log (NotALog).
  std::string notALog;
  // What is wrong with the log (Damaged): counters, size, markup, the marker.
  std::vector<std::string> problems;
  // What the library's open does with the file.
  std::string libraryOpen;
  // The counters as the library reads them (0 when the file is too short).
  std::int64_t count = 0, current = 0, rows = 0;
  // Whether the counters describe the file, so that the entries follow them;
  // otherwise they were found row by row, as the library salvages a log.
  bool countersHold = false;
  // The entries oldest first; they point into the examined bytes.
  std::vector<Entry> entries;
};

// The largest event log file (99999 rows).
std::size_t LargestLogSize();

// Examines a whole file's bytes, which must outlive the result.
Examination Examine(std::string_view bytes);

// The three counters as the library reads them from the start of a file: false
// when the bytes are too short to hold them.
bool ReadCounters(std::string_view start, std::int64_t& count, std::int64_t& current, std::int64_t& rows);

// Whether counters read from a file of size bytes describe it, as the
// library's open decides before it uses them.
bool CountersDescribe(std::int64_t count, std::int64_t current, std::int64_t rows, std::uint64_t size);

// The bytes before the first row, and a row's size.
std::size_t FirstRowOffset();
std::size_t RowSize();

// The entry that a row's bytes hold, or false when the row holds none (its
// markup is damaged or its priority is blank).
bool RowEntry(std::string_view rowBytes, std::uint32_t row, Entry& entry);

// Text as the file shows it made plain: &amp; &lt; &gt; &quot; become the
// characters the library escaped.
void Unescape(std::string_view text, std::string& out);

}  // namespace qv::eventlog
