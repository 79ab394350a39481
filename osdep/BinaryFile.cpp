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

// The volume and file index of an open handle; false when it cannot be had.
bool FileIdentity(HANDLE handle, std::uint32_t& volume, std::uint64_t& index, DWORD* attributes = nullptr,
                  DWORD* links = nullptr) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle, &information)) return false;
  volume = information.dwVolumeSerialNumber;
  index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  if (attributes) *attributes = information.dwFileAttributes;
  if (links) *links = information.nNumberOfLinks;
  return true;
}

// A regular file with exactly one name (no folder, link or device), and its
// volume and file index.
bool IsPlainFile(HANDLE handle, std::uint32_t& volume, std::uint64_t& index) {
  constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  DWORD attributes = 0, links = 0;
  return GetFileType(handle) == FILE_TYPE_DISK && FileIdentity(handle, volume, index, &attributes, &links) &&
         (attributes & kNotPlain) == 0 && links == 1;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

OVERLAPPED LockPlace() {
  OVERLAPPED place{};
  place.Offset = static_cast<DWORD>(BinaryFile::kLockOffset);
  place.OffsetHigh = static_cast<DWORD>(BinaryFile::kLockOffset >> 32);
  return place;
}

}  // namespace

BinaryFile::~BinaryFile() { close(); }

std::int32_t BinaryFile::openShared(const WCHAR* path, Shared how) {
  if (descriptor_ != -1) QV_THROW(PosixError());
  const HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                    how == Shared::CreateNew ? CREATE_NEW : OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) QV_THROW(WinError());
  std::uint32_t volume = 0;
  std::uint64_t index = 0;
  if (!IsPlainFile(handle, volume, index)) {
    CloseHandle(handle);
    QV_THROW(exception::AccessDenied(WString(path)));
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (descriptor == -1) {
    CloseHandle(handle);
    QV_THROW(PosixError());
  }
  descriptor_ = descriptor;
  handle_ = reinterpret_cast<std::intptr_t>(handle);
  identified_ = true;
  volume_ = volume;
  index_ = index;
  return descriptor_;
}

bool BinaryFile::lock() {
  if (descriptor_ == -1) return false;
  if (handle_ == -1) handle_ = _get_osfhandle(descriptor_);
  OVERLAPPED place = LockPlace();
  const auto handle = reinterpret_cast<HANDLE>(handle_);
  return handle != INVALID_HANDLE_VALUE && LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place) != 0;
}

void BinaryFile::unlock() {
  if (descriptor_ == -1 || handle_ == -1) return;
  OVERLAPPED place = LockPlace();
  UnlockFileEx(reinterpret_cast<HANDLE>(handle_), 0, 1, 0, &place);
}

BinaryFile::Identity BinaryFile::identityAt(const WCHAR* path) const {
  if (descriptor_ == -1 || !identified_) return Identity::Unknown;
  const HANDLE handle = CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? Identity::Other : Identity::Unknown;
  }
  std::uint32_t volume = 0;
  std::uint64_t index = 0;
  const bool known = FileIdentity(handle, volume, index);
  CloseHandle(handle);
  if (!known) return Identity::Unknown;
  return volume == volume_ && index == index_ ? Identity::Same : Identity::Other;
}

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
  handle_ = -1;
  identified_ = false;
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
