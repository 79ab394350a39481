// The process's internal event log: an HTML file of fixed-width rows used as a
// ring, so that an entry is written in place at a fixed offset.
//
// Layout (byte offsets from the start of the file; binary, lines end in LF):
//
//   0    18   counter "<!--count     -->\n"     rows that hold an entry
//   18   18   counter "<!--current   -->\n"     row (1-based) of the newest entry
//   36   18   counter "<!--capacity  -->\n"     number of rows
//   54   564  header (html, head, link to the newest row, table head)
//   618  685  rows 1 .. capacity; row k starts at 618 + (k - 1) * 685
//   ...  25   footer "</table>\n</body>\n</html>\n"
//
// so the file is 643 + 685 * capacity bytes. Within a row (685 bytes):
//
//   0    26   "<tr bgcolor=\"#FFFFFF\"><td>"      (or the 42-byte marker prefix)
//   26   64   Time cell; its text field is the 48 bytes from 42
//   90   22   "</td><td align=center>"
//   112  6    Priority
//   118  9    "</td><td>"
//   127  255  Module
//   382  22   "</td><td align=center>"
//   404  6    Line
//   410  9    "</td><td>"
//   419  255  Description
//   674  10   "</td></tr>"
//   684  1    LF
//
// The newest row starts with the marker prefix
// "<tr bgcolor=\"#FFD700\"><td><a name=\"X\"></a>" (gold, target of the header's
// link); every other row starts with the plain prefix (26 bytes of markup and
// 16 blanks). Texts are copied from the start of their fields; the rest of a
// field stays blank.
//
// Before a wrap rows 1 .. count hold the entries in order of age and current
// equals count; after it count equals capacity and the entries run from row
// current + 1 (oldest) round to row current (newest). A freshly created file has
// current == capacity and count 0; a log rebuilt without entries has current 0.
//
// Several processes (and users) whose program has the same name write one
// file. They take turns by the file's lock (BinaryFile::lock: an exclusive
// lock of the one byte at 2^62), which a writer holds for each entry and each
// resize; a reader takes a shared lock of the same byte while it reads the
// counters and rows. With the lock held a writer
//   1. checks that the file it holds is still the one at the path (the same
//      volume and file index) and, when it is not, opens the path again and
//      takes the lock of that file;
//   2. reads the three counters from the file, never trusting what it read
//      before, and takes the file's row count when another process has
//      resized it (only the constructor resizes);
//   3. writes the entry: the plain prefix over the old newest row (not for a
//      ring of one row, whose one row the entry rewrites), the new row, then
//      the 54 bytes of the three counters in one write;
//   4. gives the lock back.
// A resize, and the rebuild of a file that its counters do not describe,
// writes the new ring beside the file (its path with ".new" added) and
// replaces the file by it (ReplaceFileW) while it holds the lock of the old
// file; whoever takes the lock of the old file then finds that it is no
// longer at the path and follows (step 1). After a kill at any moment the
// path holds the old file or the new one, whole. A ring left beside the file
// by a killed resize is removed by the next process that opens the log. Every
// open of the file, a reader's too, must share reading, writing and deleting
// (FILE_SHARE_DELETE on Windows): otherwise the file cannot be replaced, and
// a resize then leaves the log as it was, with its row count. The file's
// layout is the same whether one process or many write it.
//
// The log is opened without following a link at its path and only as a
// regular file with one name (BinaryFile::openShared); a refused open leaves
// it closed, as any failed open does.
//
// An object has no lock of its own for its threads: its user serialises the
// calls.
#pragma once

#include "osdep/BinaryFile.h"
#include "osdep/TaskString.h"

#include <cstdint>
#include <string>

namespace qv::brel::osdep {

class AbsTime;

// The path of the event log file of the executable at executablePath (a full
// path in Windows form): <public app-data folder>\Brel\Error Logs\<name>.html,
// where <name> is the executable's file name up to its first dot. Creates the
// folder and its missing parents. Throws what the folder creation throws,
// except ObjectAlreadyExists (an existing folder is fine), and AccessDenied
// for a folder that another user could turn against this process (a link, or
// a folder of another user) below the common application-data folder, and
// for Brel and Error Logs wherever they are (CreateSharedDirectories).
WString EventLogPath(const char* executablePath);

class InternalEventLog : public BinaryFile {
 public:
  static constexpr std::uint32_t kMaximumRows = 99999;
  static constexpr std::uint32_t kCounterSize = 18;
  static constexpr std::uint32_t kHeaderOffset = 3 * kCounterSize;
  static constexpr std::uint32_t kHeaderSize = 564;
  static constexpr std::uint32_t kFirstRowOffset = kHeaderOffset + kHeaderSize;  // 618
  static constexpr std::uint32_t kRowSize = 685;
  static constexpr std::uint32_t kFooterSize = 25;
  static constexpr std::uint32_t kPrefixSize = 42;

  // Opens the log at path with rows rows (at most kMaximumRows; more give
  // kMaximumRows), creating it when missing or too short for its counters and
  // rebuilding it when its row count differs or its counters or size do not
  // describe a well-formed log. A resize that cannot be written leaves the
  // log as it was, in use with its own row count. File-system failures leave
  // the object with its file closed; only std::bad_alloc passes out.
  InternalEventLog(const WString& path, std::uint32_t rows, std::uint32_t minimumPriority);
  ~InternalEventLog();

  InternalEventLog(const InternalEventLog&) = delete;
  InternalEventLog& operator=(const InternalEventLog&) = delete;

  // Writes one entry as the newest row. True when written, or when skipped
  // because priority < minimumPriority or the log has no rows; false when the
  // file is closed, a write failed or an exception arose (none passes out).
  // module and description are null-terminated narrow texts (null counts as
  // empty). A text longer than its field is cut before the first character
  // that no longer fits whole: a character reference (& < > " are written as
  // references) or a UTF-8 character.
  bool addEvent(AbsTime time, std::uint32_t priority, const char* module, std::int32_t line,
                const char* description);

  // As the file held them at the last entry (or opening).
  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t count() const { return count_; }
  std::uint32_t current() const { return current_; }
  std::uint32_t minimumPriority() const { return minimumPriority_; }

  // The file size of a log with rows rows.
  static constexpr std::uint32_t FileSize(std::uint32_t rows) {
    return kFirstRowOffset + kRowSize * rows + kFooterSize;
  }

 private:
  struct StoredCounters;
  // What making the file a well-formed log did to it.
  enum class Outcome { Kept, Replaced };

  bool openAtPath();
  bool acquire(bool mayResize);
  Outcome prepare(bool mayResize);
  bool readCounters(StoredCounters& stored);
  bool describesCounters(const StoredCounters& stored) const;
  bool describesFile(const StoredCounters& stored);
  void createFile();
  Outcome rebuild(std::uint32_t storedRows);
  Outcome salvage();
  bool replaceWith(const char* rows, std::uint32_t kept);
  bool readRows(std::uint32_t firstRow, std::uint32_t rows, char* into);
  void recoverInterruptedEntry(std::uint32_t rows);
  bool writeRow(const char* row);

  // Ordinary heap, not the task allocator: the process's log lives to the
  // process's end.
  std::basic_string<WCHAR> path_;
  std::uint32_t capacity_;
  std::uint32_t count_;
  std::uint32_t current_;
  std::uint32_t minimumPriority_;
  // A seek or read was refused by the file system (not merely short): the
  // file is then left as it is rather than rebuilt from what could be read.
  bool readFailed_ = false;
};

}  // namespace qv::brel::osdep
