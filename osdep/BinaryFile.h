// An unbuffered binary file on a C-runtime file descriptor, opened by a wide
// path, and the lock by which processes that share a file take turns.
#pragma once

#include "osdep/TaskString.h"

#include <cstdint>

namespace qv::brel::osdep {

// A new object is closed; destroying an open one closes it. Not synchronised:
// its users serialise access.
class BinaryFile {
 public:
  // Open flags. Without WriteOnly or ReadWrite the file opens for reading
  // only; every open is binary; other bits are ignored.
  enum Flags : std::uint32_t {
    WriteOnly = 0x02,
    ReadWrite = 0x04,
    Truncate = 0x08,
    Create = 0x10,
  };

  BinaryFile() = default;
  ~BinaryFile();
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  // Opens the file and returns the new descriptor. Throws PosixError when the
  // object is already open (it stays open on its old file) or when the open
  // fails (it stays closed).
  std::int32_t open(const WString& path, std::uint32_t flags);

  // How openShared finds its file.
  enum class Shared { OpenExisting, CreateNew };

  // Opens path for reading and writing as a file in a folder that other
  // users share, and returns the new descriptor: a link at the path is not
  // followed, and only a regular file with exactly one name is taken (so that
  // no link, hard or symbolic, planted by another user turns the write to
  // another file). Other processes may read, write, rename and replace the
  // file while it is open. Throws WinError when the open fails
  // (ERROR_FILE_NOT_FOUND for a missing file with OpenExisting,
  // ERROR_FILE_EXISTS for any existing name with CreateNew), AccessDenied
  // (with the path) for what is refused, and PosixError when the object is
  // already open, as open does; the object then stays as it was.
  std::int32_t openShared(const WCHAR* path, Shared how);

  // Closes the descriptor if open; never fails.
  void close();

  // The lock that writers of a shared file take for each change: an
  // exclusive lock of the one byte at 2^62, far beyond any data, so that
  // Windows' mandatory byte-range locks never stop a reader of the file's
  // bytes. It belongs to this open of the file (another object, in this
  // process too, waits for it) and ends when the file is closed or the
  // process ends. lock waits until it holds it; false when the file is closed
  // or the system refuses. unlock gives it back.
  bool lock();
  void unlock();
  static constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

  // Whether path still names the file that this object has open (the same
  // volume and file index), as after openShared: Other when it names another
  // file or none, Unknown when the object is closed or the path cannot be
  // looked at.
  enum class Identity { Same, Other, Unknown };
  Identity identityAt(const WCHAR* path) const;

  // What the C runtime answers (bytes moved, 0 at end of file, -1 on error);
  // -1 without a call when closed. Never throw.
  std::int32_t read(void* buffer, std::uint32_t count);
  std::int32_t write(const void* buffer, std::uint32_t count);

  // origin: 0 from the start, 1 from the current position, 2 from the end.
  // Answers the new position or -1; -1 when closed.
  std::int32_t seek(std::int32_t offset, std::int32_t origin);

  bool isOpen() const { return descriptor_ != -1; }

 protected:
  std::int32_t descriptor() const { return descriptor_; }

 private:
  std::int32_t descriptor_ = -1;
  // The descriptor's system handle, when openShared opened it (else -1: it is
  // asked for when needed).
  std::intptr_t handle_ = -1;
  // The open file's volume and index, when openShared opened it.
  bool identified_ = false;
  std::uint32_t volume_ = 0;
  std::uint64_t index_ = 0;
};

}  // namespace qv::brel::osdep
