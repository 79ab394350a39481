#include "osdep/BinaryFile.h"

#include "osdep/Exception.h"
#include "platform/win32.h"

namespace qv::brel::osdep {

namespace {

const char kSourceFile[] = "osdep\\BinaryFile";

int OpenMode(std::uint32_t flags) {
  int mode = _O_RDONLY;
  if (flags & BinaryFile::WriteOnly) mode |= _O_WRONLY;
  if (flags & BinaryFile::ReadWrite) mode |= _O_RDWR;
  if (flags & BinaryFile::Truncate) mode |= _O_TRUNC;
  if (flags & BinaryFile::Create) mode |= _O_CREAT;
  return mode | _O_BINARY;
}

}  // namespace

BinaryFile::~BinaryFile() { close(); }

std::int32_t BinaryFile::open(const WString& path, std::uint32_t flags) {
  if (descriptor_ != -1) QV_THROW(PosixError());
  const int mode = OpenMode(flags);
  if (mode & _O_CREAT) {
    descriptor_ = _wopen(path.c_str(), mode, _S_IREAD | _S_IWRITE);
  } else {
    descriptor_ = _wopen(path.c_str(), mode);
  }
  if (descriptor_ == -1) QV_THROW(PosixError());
  return descriptor_;
}

void BinaryFile::close() {
  if (descriptor_ == -1) return;
  _close(descriptor_);
  descriptor_ = -1;
}

std::int32_t BinaryFile::read(void* buffer, std::uint32_t count) {
  if (descriptor_ == -1) return -1;
  return _read(descriptor_, buffer, count);
}

std::int32_t BinaryFile::write(const void* buffer, std::uint32_t count) {
  if (descriptor_ == -1) return -1;
  return _write(descriptor_, buffer, count);
}

std::int32_t BinaryFile::seek(std::int32_t offset, std::int32_t origin) {
  if (descriptor_ == -1) return -1;
  return static_cast<std::int32_t>(_lseek(descriptor_, offset, origin));
}

}  // namespace qv::brel::osdep
