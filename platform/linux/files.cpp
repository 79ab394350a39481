// C-runtime files and folders, Win32 file handles, locks and attributes over
// POSIX, with Windows paths mapped onto the Unix tree (paths.h), and the fault
// controls that tests use to make chosen I/O calls fail.
#include "platform/win32.h"
#include "platform/linux/files.h"
#include "platform/linux/paths.h"
#include "platform/linux/testing/files.h"
#include "platform/linux/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using qv_platform_internal::MappedPath;
using qv_platform_internal::MapWindowsPath;
using qv_platform_testing::FileCall;

// The path each open descriptor was opened from, for the fault filters.
struct OpenedPath {
  std::string given;
  std::string unix;
};

// What the layer knows of a descriptor it opened. A regular file opened
// without _O_APPEND keeps its file position here, as a C runtime may: seeks
// are computed without asking the kernel, and reads and writes are positioned
// (pread, pwrite) at it. The descriptor's mutex orders its calls as the
// kernel's own position lock did.
struct Descriptor {
  OpenedPath path;
  bool tracked = false;
  std::mutex mutex;
  long long position = 0;
  // The ranges (start, length) that LockFileEx locked through it.
  std::vector<std::pair<long long, long long>> locks;
};

struct FaultControl {
  long n = 0;
  bool persistent = false;
  bool filtered = false;
  std::string filter;
  int error = EIO;
  long count = 0;
};

struct FileState {
  std::mutex mutex;
  std::map<int, std::shared_ptr<Descriptor>> opened;
  FaultControl controls[6];
};

FileState& State() {
  static FileState* state = new FileState;  // outlives every static destructor
  return *state;
}

bool Matches(const FaultControl& control, const OpenedPath* path) {
  if (!control.filtered) return true;
  if (!path) return false;
  return path->given.find(control.filter) != std::string::npos ||
         path->unix.find(control.filter) != std::string::npos;
}

// Counts the call when it matches its kind's filter; true (with errno set)
// when this call is to fail. Called with the state's mutex held.
bool InjectedFailureLocked(FileState& state, FileCall kind, const OpenedPath* path) {
  FaultControl& control = state.controls[static_cast<int>(kind)];
  if (!Matches(control, path)) return false;
  ++control.count;
  if (control.n <= 0) return false;
  if (control.count == control.n || (control.persistent && control.count > control.n)) {
    errno = control.error;
    return true;
  }
  return false;
}

bool InjectedOpenFailure(const OpenedPath& path) {
  FileState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return InjectedFailureLocked(state, FileCall::Open, &path);
}

// Where a path lies, with its text as given (UTF-8) and its Unix form kept
// for the fault filters: the path is converted once.
MappedPath MapGiven(const WCHAR* path, OpenedPath& opened) {
  if (!path) return MapWindowsPath(path);
  const std::size_t units = qv_platform_internal::Utf16Length(path);
  const bool exact = qv_platform_internal::Utf16ToUtf8(path, units, opened.given);
  MappedPath mapped = units == 0 || !exact ? MapWindowsPath(path) : MapWindowsPath(opened.given);
  opened.unix = mapped.unixPath;
  return mapped;
}

// A call on an open descriptor: what the layer knows of it (null for one it
// did not open) and whether the fault controls make this call fail.
struct DescriptorCall {
  std::shared_ptr<Descriptor> descriptor;
  bool fails = false;
};

DescriptorCall BeginCall(FileCall kind, int descriptor) {
  FileState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  DescriptorCall call;
  auto found = state.opened.find(descriptor);
  if (found != state.opened.end()) call.descriptor = found->second;
  call.fails = InjectedFailureLocked(state, kind, call.descriptor ? &call.descriptor->path : nullptr);
  return call;
}

// The Microsoft runtime's errno for what POSIX reported about a path.
int PathErrno(int error) {
  switch (error) {
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return ENOENT;
    case EISDIR:
    case EPERM:
    case EROFS:
      return EACCES;
    default:
      return error;
  }
}

int PosixOpenFlags(int openFlags) {
  int flags = O_CLOEXEC;
  switch (openFlags & (_O_WRONLY | _O_RDWR)) {
    case _O_WRONLY:
      flags |= O_WRONLY;
      break;
    case _O_RDWR:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  if (openFlags & _O_APPEND) flags |= O_APPEND;
  if (openFlags & _O_CREAT) flags |= O_CREAT;
  if (openFlags & _O_TRUNC) flags |= O_TRUNC;
  if ((openFlags & _O_EXCL) && (openFlags & _O_CREAT)) flags |= O_EXCL;
  return flags;
}

// Whether what is created at unixPath gets the rights of the common
// application-data folder: it lies below that folder.
bool BelowCommonAppData(const std::string& unixPath) {
  const std::string common = qv_platform_internal::CommonAppDataFolder();
  const std::string prefix = common == "/" ? common : common + "/";
  return unixPath.size() > prefix.size() && unixPath.compare(0, prefix.size(), prefix) == 0;
}

// The rights of a file created below the common application-data folder.
mode_t SharedFileMode(bool readOnly) { return readOnly ? 0444 : 0644; }

int OpenRetrying(const std::string& unixPath, int flags, mode_t mode) {
  int descriptor;
  do {
    descriptor = ::open(unixPath.c_str(), flags, mode);
  } while (descriptor == -1 && errno == EINTR);
  return descriptor;
}

// Opens with O_CREAT (flags hold it) and tells whether this call made the
// file: first as a new file only, then as an existing one. A link at the path
// that leads nowhere is opened as plain O_CREAT opens it, creating its target
// (made is then false).
int OpenCreating(const std::string& unixPath, int flags, mode_t mode, bool& made) {
  made = false;
  if (flags & O_EXCL) {
    const int descriptor = OpenRetrying(unixPath, flags, mode);
    made = descriptor != -1;
    return descriptor;
  }
  int descriptor = OpenRetrying(unixPath, flags | O_EXCL, mode);
  if (descriptor != -1) {
    made = true;
    return descriptor;
  }
  if (errno != EEXIST) return -1;
  descriptor = OpenRetrying(unixPath, flags & ~(O_CREAT | O_EXCL), mode);
  if (descriptor == -1 && errno == ENOENT) descriptor = OpenRetrying(unixPath, flags, mode);
  return descriptor;
}

int OpenMapped(const MappedPath& mapped, int openFlags, int permission, bool& regular) {
  const bool readOnly = !(permission & _S_IWRITE);
  const bool shared = (openFlags & _O_CREAT) && BelowCommonAppData(mapped.unixPath);
  bool made = false;
  const int flags = PosixOpenFlags(openFlags);
  const mode_t mode = shared ? 0600 : readOnly ? 0444 : 0666;
  const int descriptor = (flags & O_CREAT) ? OpenCreating(mapped.unixPath, flags, mode, made)
                                           : OpenRetrying(mapped.unixPath, flags, mode);
  if (descriptor == -1) {
    errno = PathErrno(errno);
    return -1;
  }
  // A folder opens on Linux but never through the Microsoft runtime.
  struct stat info;
  const bool known = fstat(descriptor, &info) == 0;
  if (known && S_ISDIR(info.st_mode)) {
    ::close(descriptor);
    errno = EACCES;
    return -1;
  }
  if (made && shared) fchmod(descriptor, SharedFileMode(readOnly));
  regular = known && S_ISREG(info.st_mode);
  return descriptor;
}

}  // namespace

int _wopen(const WCHAR* path, int openFlags, ...) {
  int permission = _S_IREAD | _S_IWRITE;
  if (openFlags & _O_CREAT) {
    va_list arguments;
    va_start(arguments, openFlags);
    permission = va_arg(arguments, int);
    va_end(arguments);
  }
  if ((openFlags & (_O_WRONLY | _O_RDWR)) == (_O_WRONLY | _O_RDWR)) {
    errno = EINVAL;
    return -1;
  }
  OpenedPath opened;
  const MappedPath mapped = MapGiven(path, opened);
  if (InjectedOpenFailure(opened)) return -1;
  if (!mapped.ok) {
    errno = mapped.error;
    return -1;
  }
  bool regular = false;
  const int descriptor = OpenMapped(mapped, openFlags, permission, regular);
  if (descriptor != -1) {
    auto known = std::make_shared<Descriptor>();
    known->path = std::move(opened);
    // Appending writes go where the kernel puts them: those keep its position.
    known->tracked = regular && !(openFlags & _O_APPEND);
    FileState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    state.opened[descriptor] = std::move(known);
  }
  return descriptor;
}

int _read(int descriptor, void* buffer, unsigned int count) {
  const DescriptorCall call = BeginCall(FileCall::Read, descriptor);
  if (call.fails) return -1;
  if (count > static_cast<unsigned int>(INT_MAX)) {
    errno = EINVAL;
    return -1;
  }
  ssize_t result;
  if (call.descriptor && call.descriptor->tracked) {
    Descriptor& known = *call.descriptor;
    std::lock_guard<std::mutex> hold(known.mutex);
    do {
      result = ::pread(descriptor, buffer, count, static_cast<off_t>(known.position));
    } while (result == -1 && errno == EINTR);
    if (result > 0) known.position += result;
    return static_cast<int>(result);
  }
  do {
    result = ::read(descriptor, buffer, count);
  } while (result == -1 && errno == EINTR);
  return static_cast<int>(result);
}

namespace {

// Writes everything it can, as the Microsoft runtime does before it answers:
// at the tracked position (advancing it), or at the kernel's.
int WriteAll(int descriptor, const char* bytes, unsigned int count, Descriptor* tracked) {
  unsigned int written = 0;
  while (written < count) {
    const ssize_t result =
        tracked ? ::pwrite(descriptor, bytes + written, count - written,
                           static_cast<off_t>(tracked->position + written))
                : ::write(descriptor, bytes + written, count - written);
    if (result == -1) {
      if (errno == EINTR) continue;
      if (written == 0) return -1;
      break;
    }
    written += static_cast<unsigned int>(result);
  }
  if (tracked) tracked->position += written;
  return static_cast<int>(written);
}

}  // namespace

int _write(int descriptor, const void* buffer, unsigned int count) {
  const DescriptorCall call = BeginCall(FileCall::Write, descriptor);
  if (call.fails) return -1;
  if (count > static_cast<unsigned int>(INT_MAX)) {
    errno = EINVAL;
    return -1;
  }
  const char* bytes = static_cast<const char*>(buffer);
  if (call.descriptor && call.descriptor->tracked) {
    std::lock_guard<std::mutex> hold(call.descriptor->mutex);
    return WriteAll(descriptor, bytes, count, call.descriptor.get());
  }
  return WriteAll(descriptor, bytes, count, nullptr);
}

namespace {

// Positions beyond what a long of the Microsoft runtime holds are refused.
constexpr long long kLargestPosition = 0x7FFFFFFF;

long TrackedSeek(int descriptor, Descriptor& known, long offset, int origin) {
  std::lock_guard<std::mutex> hold(known.mutex);
  long long base = 0;
  if (origin == SEEK_CUR) {
    base = known.position;
  } else if (origin == SEEK_END) {
    struct stat info;
    if (fstat(descriptor, &info) == -1) return -1;
    base = static_cast<long long>(info.st_size);
  }
  long long after;
  if (__builtin_add_overflow(base, static_cast<long long>(offset), &after) || after < 0 ||
      after > kLargestPosition) {
    errno = EINVAL;
    return -1;
  }
  known.position = after;
  return static_cast<long>(after);
}

}  // namespace

long _lseek(int descriptor, long offset, int origin) {
  const DescriptorCall call = BeginCall(FileCall::Seek, descriptor);
  if (call.fails) return -1;
  if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) {
    errno = EINVAL;
    return -1;
  }
  if (call.descriptor && call.descriptor->tracked)
    return TrackedSeek(descriptor, *call.descriptor, offset, origin);
  const off_t before = ::lseek(descriptor, 0, SEEK_CUR);
  if (before == -1) return -1;
  const off_t after = ::lseek(descriptor, static_cast<off_t>(offset), origin);
  if (after == -1) return -1;
  if (after > kLargestPosition) {
    ::lseek(descriptor, before, SEEK_SET);
    errno = EINVAL;
    return -1;
  }
  return static_cast<long>(after);
}

int _close(int descriptor) {
  {
    FileState& state = State();
    std::lock_guard<std::mutex> hold(state.mutex);
    state.opened.erase(descriptor);
  }
  if (::close(descriptor) == -1 && errno == EBADF) return -1;
  return 0;
}

int _wmkdir(const WCHAR* path) {
  const MappedPath mapped = MapWindowsPath(path);
  if (!mapped.ok) {
    errno = mapped.error;
    return -1;
  }
  const bool shared = BelowCommonAppData(mapped.unixPath);
  if (::mkdir(mapped.unixPath.c_str(), shared ? 0700 : 0777) == -1) {
    errno = PathErrno(errno);
    return -1;
  }
  if (shared) {
    // Through a descriptor of the folder just made, so that no link put in
    // its place gets the rights.
    const int folder = ::open(mapped.unixPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder != -1) {
      fchmod(folder, 01777);
      ::close(folder);
    }
  }
  return 0;
}

namespace {

// The last error of a path that does not exist: Windows tells a missing file
// from a missing folder on the way.
DWORD MissingPathError(const std::string& unixPath) {
  std::string parent = unixPath;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const std::size_t slash = parent.rfind('/');
  parent = slash == std::string::npos ? "." : parent.substr(0, slash + 1);
  struct stat parentInfo;
  const bool parentIsFolder = ::stat(parent.c_str(), &parentInfo) == 0 && S_ISDIR(parentInfo.st_mode);
  return parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// The Win32 error that stands for a POSIX one, for a call on a path or a
// handle.
DWORD WinErrorOf(int error, const std::string& unixPath) {
  switch (error) {
    case ENOENT:
      return unixPath.empty() ? ERROR_FILE_NOT_FOUND : MissingPathError(unixPath);
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
      return ERROR_HANDLE_DISK_FULL;
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case EIO:
      return ERROR_CRC;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Attributes of what stat answered; for a link, those of the link itself.
DWORD AttributesOf(const struct stat& info, bool writable, bool linkToFolder) {
  if (S_ISLNK(info.st_mode))
    return FILE_ATTRIBUTE_REPARSE_POINT | (linkToFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE);
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return FILE_ATTRIBUTE_ARCHIVE | (writable ? 0 : FILE_ATTRIBUTE_READONLY);
}

}  // namespace

DWORD GetFileAttributesW(LPCWSTR path) {
  const MappedPath mapped = MapWindowsPath(path);
  if (!mapped.ok) {
    SetLastError(mapped.winError);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat info;
  if (::lstat(mapped.unixPath.c_str(), &info) == -1) {
    switch (errno) {
      case ENOENT:
        SetLastError(MissingPathError(mapped.unixPath));
        break;
      case EACCES:
      case EPERM:
        SetLastError(ERROR_ACCESS_DENIED);
        break;
      default:
        SetLastError(ERROR_PATH_NOT_FOUND);
        break;
    }
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat target;
  const bool linkToFolder =
      S_ISLNK(info.st_mode) && ::stat(mapped.unixPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  // Read-only: no write permission at all (so also for the superuser, as
  // Windows keeps the attribute for everyone), or none for the caller.
  const bool writable = S_ISDIR(info.st_mode) ||
                        ((info.st_mode & 0222) != 0 && ::access(mapped.unixPath.c_str(), W_OK) == 0);
  return AttributesOf(info, writable, linkToFolder);
}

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

namespace qv_platform_testing {

void FailFileCall(FileCall kind, long n, bool persistent, const char* pathContains, int error) {
  FileState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  FaultControl& control = state.controls[static_cast<int>(kind)];
  control = FaultControl();
  if (n <= 0) return;
  control.n = n;
  control.persistent = persistent;
  control.filtered = pathContains != nullptr;
  if (pathContains) control.filter = pathContains;
  control.error = error;
}

long FileCallCount(FileCall kind) {
  FileState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return state.controls[static_cast<int>(kind)].count;
}

void ResetFileControls() {
  FileState& state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  for (FaultControl& control : state.controls) control = FaultControl();
}

}  // namespace qv_platform_testing
