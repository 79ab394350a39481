// C-runtime files and folders and file attributes over POSIX, with Windows
// paths mapped onto the Unix tree (paths.h), the bookkeeping of the
// descriptors the layer opened (filestate.h), and the fault controls that
// tests use to make chosen I/O calls fail. Win32 file handles and locks:
// filehandles.cpp.
#include "platform/win32.h"
#include "platform/linux/files.h"
#include "platform/linux/filestate.h"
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

namespace qv_platform_internal::files {

using qv_platform_internal::MappedPath;
using qv_platform_internal::MapWindowsPath;
using qv_platform_testing::FileCall;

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

}  // namespace qv_platform_internal::files

using namespace qv_platform_internal::files;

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

namespace qv_platform_internal::files {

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

}  // namespace qv_platform_internal::files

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
