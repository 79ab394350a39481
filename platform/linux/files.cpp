// C-runtime files and folders and file attributes over POSIX, with Windows
// paths mapped onto the Unix tree (paths.h), and the fault controls that tests
// use to make chosen I/O calls fail.
#include "platform/win32.h"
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
#include <map>
#include <memory>
#include <mutex>
#include <string>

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
  FaultControl controls[4];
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

int OpenMapped(const MappedPath& mapped, int openFlags, int permission, bool& regular) {
  const mode_t mode = (permission & _S_IWRITE) ? 0666 : 0444;
  int descriptor;
  do {
    descriptor = ::open(mapped.unixPath.c_str(), PosixOpenFlags(openFlags), mode);
  } while (descriptor == -1 && errno == EINTR);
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
  const MappedPath mapped = MapWindowsPath(path);
  OpenedPath opened;
  if (path) qv_platform_internal::Utf16ToUtf8(path, qv_platform_internal::Utf16Length(path), opened.given);
  opened.unix = mapped.unixPath;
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
  if (::mkdir(mapped.unixPath.c_str(), 0777) == -1) {
    errno = PathErrno(errno);
    return -1;
  }
  return 0;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  const MappedPath mapped = MapWindowsPath(path);
  if (!mapped.ok) {
    SetLastError(mapped.winError);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat info;
  if (::stat(mapped.unixPath.c_str(), &info) == -1) {
    switch (errno) {
      case ENOENT: {
        // Windows tells a missing file from a missing folder on the way.
        std::string parent = mapped.unixPath;
        while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
        const std::size_t slash = parent.rfind('/');
        parent = slash == std::string::npos ? "." : parent.substr(0, slash + 1);
        struct stat parentInfo;
        const bool parentIsFolder =
            ::stat(parent.c_str(), &parentInfo) == 0 && S_ISDIR(parentInfo.st_mode);
        SetLastError(parentIsFolder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
        break;
      }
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
  DWORD attributes = S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  // Read-only: no write permission at all (so also for the superuser, as
  // Windows keeps the attribute for everyone), or none for the caller.
  if (!S_ISDIR(info.st_mode) &&
      ((info.st_mode & 0222) == 0 || ::access(mapped.unixPath.c_str(), W_OK) != 0))
    attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes;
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
