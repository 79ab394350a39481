#include "LogFile.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <algorithm>
#include <chrono>
#include <thread>

namespace qv::eventlog {

namespace {

// A file at the path that changes this often while its lock is taken is
// read as it is rather than followed further.
constexpr int kReopenAttempts = 100;

enum class LockRequest { Wait, Try, Release };

#if defined(_WIN32)

using Native = HANDLE;

// The writer's entry lock, shared: the byte at 2^62. Every lock and unlock of
// the reader goes through here.
bool SetEntryLock(Native file, LockRequest request) {
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x40000000u;  // 2^62
  if (request == LockRequest::Release) return UnlockFileEx(file, 0, 1, 0, &at) != 0;
  return LockFileEx(file, request == LockRequest::Try ? LOCKFILE_FAIL_IMMEDIATELY : 0, 0, 1, 0, &at) != 0;
}

std::string SystemError() {
  const DWORD code = GetLastError();
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = n ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.'))
    result.pop_back();
  return result;
}

std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// The volume and file index of an open file; 0 when unknown.
std::uint64_t Identity(HANDLE file, std::uint64_t& volume) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return volume = 0;
  volume = info.dwVolumeSerialNumber;
  return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

#else

using Native = int;

// The writer's entry lock, shared: the byte at 2^62, as an open-file-
// description lock. Every lock and unlock of the reader goes through here.
bool SetEntryLock(Native file, LockRequest request) {
  struct flock lock {};
  lock.l_type = request == LockRequest::Release ? F_UNLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(1) << 62;
  lock.l_len = 1;
  const int command = request == LockRequest::Wait ? F_OFD_SETLKW : F_OFD_SETLK;
  while (fcntl(file, command, &lock) != 0)
    if (errno != EINTR) return false;
  return true;
}

std::string SystemError() { return std::strerror(errno); }

#endif

}  // namespace

LogFile::LogFile(std::string path) : path_(std::move(path)) {
  open();
  std::uint64_t volume = 0;
  identity_ = identity(volume);
  volume_ = volume;
}

LogFile::~LogFile() { close(); }

void LogFile::open() {
#if defined(_WIN32)
  // Shared for deleting too, as every open of the log must be, so that a
  // writer can replace the file while this handle is open.
  HANDLE file = CreateFileW(Wide(path_).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const std::string reason = SystemError();
    const DWORD attributes = GetFileAttributesW(Wide(path_).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      throw FileError(path_ + " is not a regular file");
    throw FileError("cannot open " + path_ + ": " + reason);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(file);
    throw FileError(path_ + " is not a regular file");
  }
  handle_ = file;
#else
  // Without blocking, so that a FIFO at the path is refused rather than
  // waited on.
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw FileError("cannot open " + path_ + ": " + SystemError());
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw FileError(path_ + " is not a regular file");
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
#endif
}

void LogFile::close() {
#if defined(_WIN32)
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
#else
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
#endif
}

std::uint64_t LogFile::identity(std::uint64_t& volume) const {
#if defined(_WIN32)
  return Identity(static_cast<HANDLE>(handle_), volume);
#else
  struct stat info;
  if (fstat(fd_, &info) != 0) return volume = 0;
  volume = static_cast<std::uint64_t>(info.st_dev);
  return static_cast<std::uint64_t>(info.st_ino);
#endif
}

bool LogFile::heldIsAtPath() const {
#if defined(_WIN32)
  HANDLE atPath = CreateFileW(Wide(path_).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A path that names nothing (or nothing that can be asked) keeps the file held.
  if (atPath == INVALID_HANDLE_VALUE) return true;
  std::uint64_t pathVolume = 0;
  const std::uint64_t pathIndex = Identity(atPath, pathVolume);
  CloseHandle(atPath);
#else
  struct stat info;
  if (stat(path_.c_str(), &info) != 0) return true;
  const auto pathVolume = static_cast<std::uint64_t>(info.st_dev);
  const auto pathIndex = static_cast<std::uint64_t>(info.st_ino);
#endif
  std::uint64_t volume = 0;
  const std::uint64_t index = identity(volume);
  return index == 0 || pathIndex == 0 || (index == pathIndex && volume == pathVolume);
}

bool LogFile::lock() {
#if defined(_WIN32)
  // A writer replaces the file only while no handle keeps it from being
  // deleted: the file is held only while its lock is, and a lock that the
  // writer holds is waited for with the file closed.
  for (int attempt = 0;; ++attempt) {
    if (!handle_) open();
    if (SetEntryLock(static_cast<HANDLE>(handle_), LockRequest::Try)) {
      if (attempt >= kReopenAttempts || heldIsAtPath()) break;
      SetEntryLock(static_cast<HANDLE>(handle_), LockRequest::Release);
    } else if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
      break;  // a file system without byte-range locks is read without them
    }
    close();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
#else
  for (int attempt = 0;; ++attempt) {
    // A file system without byte-range locks is read without them.
    SetEntryLock(fd_, LockRequest::Wait);
    if (attempt >= kReopenAttempts || heldIsAtPath()) break;
    SetEntryLock(fd_, LockRequest::Release);
    close();
    open();
  }
#endif
  std::uint64_t volume = 0;
  const std::uint64_t index = identity(volume);
  const bool changed = index != identity_ || volume != volume_;
  identity_ = index;
  volume_ = volume;
  return changed;
}

void LogFile::unlock() {
#if defined(_WIN32)
  SetEntryLock(static_cast<HANDLE>(handle_), LockRequest::Release);
  close();
#else
  SetEntryLock(fd_, LockRequest::Release);
#endif
}

std::uint64_t LogFile::size() {
#if defined(_WIN32)
  LARGE_INTEGER size;
  if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) throw FileError("cannot read " + path_ + ": " + SystemError());
  return static_cast<std::uint64_t>(size.QuadPart);
#else
  struct stat info;
  if (fstat(fd_, &info) != 0) throw FileError("cannot read " + path_ + ": " + SystemError());
  return static_cast<std::uint64_t>(info.st_size);
#endif
}

Bytes LogFile::read(std::uint64_t offset, std::size_t size) {
  Bytes bytes(size);
  std::size_t got = 0;
  while (got < size) {
#if defined(_WIN32)
    OVERLAPPED at{};
    const std::uint64_t position = offset + got;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
    if (!ReadFile(static_cast<HANDLE>(handle_), bytes.data() + got, want, &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      throw FileError("cannot read " + path_ + ": " + SystemError());
    }
#else
    const ssize_t n = pread(fd_, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError("cannot read " + path_ + ": " + SystemError());
    }
#endif
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.setSize(got);
  return bytes;
}

}  // namespace qv::eventlog
