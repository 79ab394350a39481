// An unbuffered binary file on a C-runtime file descriptor, opened by a wide
// path.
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

  // Closes the descriptor if open; never fails.
  void close();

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
};

}  // namespace qv::brel::osdep
