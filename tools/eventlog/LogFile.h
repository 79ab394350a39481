// An event log file opened for reading only, read under the writer's lock.
//
// A writer holds an exclusive lock on one byte at offset 2^62 (far beyond any
// data) while it writes an entry or resizes the log; a resize writes the new
// ring beside the file and replaces the old one with it (ReplaceFileW; on
// Linux a rename). A reader takes a
// shared lock on that byte while it reads the counters and rows, then checks
// that the file it holds is still the one at the path, and reopens it
// otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv::eventlog {

// A file that cannot be opened or read, or that is no regular file; the
// message says which and why.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes read from a file, not cleared before the read fills them.
class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::size_t capacity) : data_(new char[capacity]) {}
  char* data() { return data_.get(); }
  std::string_view view() const { return std::string_view(data_.get(), size_); }
  void setSize(std::size_t size) { size_ = size; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

class LogFile {
 public:
  // Opens path for reading; throws FileError for a missing or unreadable file
  // and for anything but a regular file (a folder, a FIFO, a device).
  explicit LogFile(std::string path);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Takes the shared lock on the file at the path: the file held is reopened
  // when the path names another file (a resized log). Answers whether the
  // file now held is another than at the last lock. On Windows the file is
  // held open only while it is locked, so that the reader never stands in
  // the way of a writer replacing the file.
  bool lock();
  void unlock();

  // While locked: the file's size, and up to size bytes from offset (fewer at
  // its end).
  std::uint64_t size();
  Bytes read(std::uint64_t offset, std::size_t size);

  const std::string& path() const { return path_; }

 private:
  void open();
  void close();
  // The held file's index (inode) and volume (device); 0 when unknown.
  std::uint64_t identity(std::uint64_t& volume) const;
  bool heldIsAtPath() const;

  std::string path_;
  std::uint64_t identity_ = 0, volume_ = 0;
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Holds the lock of a log file for a scope; reopened tells whether the file
// had been replaced.
class LockedLog {
 public:
  explicit LockedLog(LogFile& file) : file_(file), reopened_(file.lock()) {}
  ~LockedLog() { file_.unlock(); }
  LockedLog(const LockedLog&) = delete;
  LockedLog& operator=(const LockedLog&) = delete;
  bool reopened() const { return reopened_; }

 private:
  LogFile& file_;
  bool reopened_;
};

}  // namespace qv::eventlog
