// Win32 file handles over POSIX descriptors: CreateFileW (with links opened
// themselves on request), the handle's information and type, byte-range
// locks over open-file-description locks, ReplaceFileW and DeleteFileW, and
// the C runtime's way between descriptors and handles. A handle stands for
// its descriptor (files.h); the descriptor's bookkeeping is the files
// subject's (filestate.h).
#include "platform/win32.h"
#include "platform/linux/files.h"
#include "platform/linux/filestate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

using namespace qv_platform_internal::files;
using qv_platform_internal::MappedPath;
using qv_platform_internal::MapWindowsPath;
using qv_platform_testing::FileCall;

namespace {

constexpr std::intptr_t kFileHandleTag = 2;

HANDLE HandleOf(int descriptor) {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor) * 4 + kFileHandleTag);
}

// The descriptor of a file handle, or -1.
int DescriptorOf(HANDLE handle) {
  if (!qv_platform_internal::IsFileHandle(handle)) return -1;
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle) >> 2);
}

HANDLE FailWith(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

BOOL FalseWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

bool Creates(DWORD disposition) {
  return disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
}

// A file opened by CreateFileW, before it is registered.
struct CreatedFile {
  int descriptor = -1;
  bool existed = false;
  bool link = false;  // a link opened itself, for queries only
};

// Opens unixPath as CreateFileW's disposition says; false with errno set.
bool OpenForDisposition(const std::string& unixPath, int flags, DWORD disposition, bool readOnly,
                        bool shared, bool noFollow, CreatedFile& file) {
  const mode_t mode = shared ? 0600 : readOnly ? 0444 : 0666;
  bool made = false;
  switch (disposition) {
    case CREATE_NEW:
      file.descriptor = OpenCreating(unixPath, flags | O_CREAT | O_EXCL, mode, made);
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      file.descriptor = OpenCreating(unixPath, flags | O_CREAT | (disposition == CREATE_ALWAYS ? O_TRUNC : 0), mode, made);
      break;
    case TRUNCATE_EXISTING:
      file.descriptor = OpenRetrying(unixPath, flags | O_TRUNC, mode);
      break;
    default:
      file.descriptor = OpenRetrying(unixPath, flags, mode);
      break;
  }
  if (file.descriptor == -1 && errno == ELOOP && noFollow && disposition != CREATE_NEW) {
    // The path's last name is a link: it is opened itself, and nothing is
    // created through it.
    file.descriptor = OpenRetrying(unixPath, O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    file.link = file.descriptor != -1;
    made = false;
    if (file.descriptor == -1) errno = ELOOP;
  }
  if (file.descriptor == -1) return false;
  file.existed = !made;
  if (made && shared) fchmod(file.descriptor, SharedFileMode(readOnly));
  return true;
}

void Register(int descriptor, OpenedPath path, bool regular) {
  auto known = std::make_shared<Descriptor>();
  known->path = std::move(path);
  known->tracked = regular;
  FileState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.opened[descriptor] = std::move(known);
}

std::shared_ptr<Descriptor> Known(int descriptor) {
  FileState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  auto found = state.opened.find(descriptor);
  return found == state.opened.end() ? nullptr : found->second;
}

void ToFileTime(const struct timespec& time, FILETIME& out) {
  const long long ticks = (static_cast<long long>(time.tv_sec) + 11644473600LL) * 10000000LL + time.tv_nsec / 100;
  out.dwLowDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks));
  out.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32);
}

// The byte range of a lock: start and length, or false for an empty one or
// one that reaches beyond what an off_t holds.
bool LockRange(DWORD lengthLow, DWORD lengthHigh, const OVERLAPPED* overlapped, long long& start,
               long long& length) {
  if (!overlapped) return false;
  const unsigned long long from = (static_cast<unsigned long long>(overlapped->OffsetHigh) << 32) | overlapped->Offset;
  const unsigned long long bytes = (static_cast<unsigned long long>(lengthHigh) << 32) | lengthLow;
  constexpr unsigned long long kLimit = 1ULL << 63;
  if (bytes == 0 || from >= kLimit || bytes > kLimit - from) return false;
  start = static_cast<long long>(from);
  length = static_cast<long long>(bytes);
  return true;
}

}  // namespace

BOOL qv_platform_internal::CloseFileHandle(HANDLE handle) {
  const int descriptor = DescriptorOf(handle);
  {
    FileState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    state.opened.erase(descriptor);
  }
  if (descriptor < 0 || ::close(descriptor) == -1) return FalseWith(ERROR_INVALID_HANDLE);
  return TRUE;
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
  if (security || templateFile || disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
    return FailWith(ERROR_INVALID_PARAMETER);
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  const bool queries = !read && !write;
  if ((queries && disposition != OPEN_EXISTING) || (disposition == TRUNCATE_EXISTING && !write))
    return FailWith(ERROR_INVALID_PARAMETER);
  OpenedPath opened;
  const MappedPath mapped = MapGiven(path, opened);
  if (InjectedOpenFailure(opened)) return FailWith(WinErrorOf(errno, ""));
  if (!mapped.ok) return FailWith(mapped.winError);

  const bool noFollow = (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0;
  int flags = O_CLOEXEC | O_NONBLOCK | (noFollow ? O_NOFOLLOW : 0);
  flags |= queries ? O_PATH : read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  const bool shared = Creates(disposition) && BelowCommonAppData(mapped.unixPath);
  CreatedFile file;
  if (!OpenForDisposition(mapped.unixPath, flags, disposition, (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0,
                          shared, noFollow, file))
    return FailWith(errno == EISDIR ? ERROR_ACCESS_DENIED : WinErrorOf(errno, mapped.unixPath));
  // A folder needs backup semantics; a query that has them needs nothing of
  // the layer's bookkeeping, and no look at the file.
  const bool backup = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;
  if (!(queries && backup)) {
    struct stat info;
    const bool known = fstat(file.descriptor, &info) == 0;
    if (known && S_ISDIR(info.st_mode) && !backup) {
      ::close(file.descriptor);
      return FailWith(ERROR_ACCESS_DENIED);
    }
    if (!queries && !file.link) Register(file.descriptor, std::move(opened), known && S_ISREG(info.st_mode));
  }
  SetLastError(file.existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
  return HandleOf(file.descriptor);
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
  const int descriptor = DescriptorOf(file);
  struct stat info;
  if (descriptor < 0 || !information || fstat(descriptor, &info) == -1) return FalseWith(ERROR_INVALID_HANDLE);
  information->dwFileAttributes = AttributesOf(info, (info.st_mode & 0222) != 0, false);
  ToFileTime(info.st_ctim, information->ftCreationTime);
  ToFileTime(info.st_atim, information->ftLastAccessTime);
  ToFileTime(info.st_mtim, information->ftLastWriteTime);
  const auto device = static_cast<unsigned long long>(info.st_dev);
  information->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  const auto size = static_cast<unsigned long long>(info.st_size);
  information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  information->nFileSizeLow = static_cast<DWORD>(size);
  information->nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
  const auto index = static_cast<unsigned long long>(info.st_ino);
  information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  information->nFileIndexLow = static_cast<DWORD>(index);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetFileType(HANDLE file) {
  const int descriptor = DescriptorOf(file);
  struct stat info;
  if (descriptor < 0 || fstat(descriptor, &info) == -1) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD lengthLow, DWORD lengthHigh,
                LPOVERLAPPED overlapped) {
  const int descriptor = DescriptorOf(file);
  const DescriptorCall call = descriptor < 0 ? DescriptorCall() : BeginCall(FileCall::Lock, descriptor);
  if (call.fails) return FalseWith(WinErrorOf(errno, ""));
  if (!call.descriptor) return FalseWith(ERROR_INVALID_HANDLE);
  long long start = 0, length = 0;
  if (reserved != 0 || !LockRange(lengthLow, lengthHigh, overlapped, start, length))
    return FalseWith(ERROR_INVALID_PARAMETER);
  struct flock range {};
  range.l_type = (flags & LOCKFILE_EXCLUSIVE_LOCK) ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start);
  range.l_len = static_cast<off_t>(length);
  const int command = (flags & LOCKFILE_FAIL_IMMEDIATELY) ? F_OFD_SETLK : F_OFD_SETLKW;
  int result;
  do {
    result = fcntl(descriptor, command, &range);
  } while (result == -1 && errno == EINTR);
  if (result == -1) {
    if (errno == EAGAIN || errno == EACCES) return FalseWith(ERROR_LOCK_VIOLATION);
    return FalseWith(errno == EBADF ? ERROR_INVALID_HANDLE : WinErrorOf(errno, ""));
  }
  std::lock_guard<std::mutex> hold(call.descriptor->mutex);
  auto& locks = call.descriptor->locks;
  if (std::find(locks.begin(), locks.end(), std::make_pair(start, length)) == locks.end())
    locks.emplace_back(start, length);
  return TRUE;
}

BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD lengthLow, DWORD lengthHigh, LPOVERLAPPED overlapped) {
  const int descriptor = DescriptorOf(file);
  const std::shared_ptr<Descriptor> known = descriptor < 0 ? nullptr : Known(descriptor);
  if (!known) return FalseWith(ERROR_INVALID_HANDLE);
  long long start = 0, length = 0;
  if (reserved != 0 || !LockRange(lengthLow, lengthHigh, overlapped, start, length))
    return FalseWith(ERROR_INVALID_PARAMETER);
  {
    std::lock_guard<std::mutex> hold(known->mutex);
    auto& locks = known->locks;
    const auto found = std::find(locks.begin(), locks.end(), std::make_pair(start, length));
    if (found == locks.end()) return FalseWith(ERROR_NOT_LOCKED);
    locks.erase(found);
  }
  struct flock range {};
  range.l_type = F_UNLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(start);
  range.l_len = static_cast<off_t>(length);
  if (fcntl(descriptor, F_OFD_SETLK, &range) == -1) return FalseWith(WinErrorOf(errno, ""));
  return TRUE;
}

BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude,
                  LPVOID reserved) {
  constexpr DWORD kKnownFlags =
      REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS;
  if (backup || exclude || reserved || (flags & ~kKnownFlags) || !replaced || !replacement)
    return FalseWith(ERROR_INVALID_PARAMETER);
  OpenedPath opened;
  const MappedPath target = MapGiven(replaced, opened);
  const MappedPath source = MapWindowsPath(replacement);
  {
    FileState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    if (InjectedFailureLocked(state, FileCall::Replace, &opened)) return FalseWith(WinErrorOf(errno, ""));
  }
  if (!target.ok) return FalseWith(target.winError);
  if (!source.ok) return FalseWith(source.winError);
  struct stat old, fresh;
  if (::lstat(target.unixPath.c_str(), &old) == -1 || ::lstat(source.unixPath.c_str(), &fresh) == -1)
    return FalseWith(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  if (S_ISDIR(old.st_mode) || S_ISDIR(fresh.st_mode)) return FalseWith(ERROR_ACCESS_DENIED);
  // The new file takes the old one's owner and rights, as far as this process
  // may give them.
  if (S_ISREG(old.st_mode)) {
    const int file = ::open(source.unixPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file != -1) {
      if (fchown(file, old.st_uid, old.st_gid) != 0) {
        // Only the superuser may give a file away; the rights still follow.
      }
      fchmod(file, old.st_mode & 07777);
      ::close(file);
    }
  }
  if (::rename(source.unixPath.c_str(), target.unixPath.c_str()) == -1) {
    switch (errno) {
      case EPERM:
        return FalseWith(ERROR_UNABLE_TO_REMOVE_REPLACED);
      case EXDEV:
        return FalseWith(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
      case ENOENT:
        return FalseWith(ERROR_FILE_NOT_FOUND);
      default:
        return FalseWith(ERROR_ACCESS_DENIED);
    }
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  const MappedPath mapped = MapWindowsPath(path);
  if (!mapped.ok) return FalseWith(mapped.winError);
  struct stat info;
  if (::lstat(mapped.unixPath.c_str(), &info) == -1) return FalseWith(WinErrorOf(errno, mapped.unixPath));
  if (S_ISDIR(info.st_mode)) return FalseWith(ERROR_ACCESS_DENIED);
  if (::unlink(mapped.unixPath.c_str()) == -1) return FalseWith(WinErrorOf(errno, mapped.unixPath));
  return TRUE;
}

intptr_t _get_osfhandle(int descriptor) {
  if (descriptor < 0 || !Known(descriptor)) {
    errno = EBADF;
    return -1;
  }
  return reinterpret_cast<intptr_t>(HandleOf(descriptor));
}

int _open_osfhandle(intptr_t handle, int) {
  const int descriptor = DescriptorOf(reinterpret_cast<HANDLE>(handle));
  if (descriptor < 0 || !Known(descriptor)) {
    errno = EBADF;
    return -1;
  }
  return descriptor;
}
