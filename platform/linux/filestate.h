// Internal to the Linux layer's files subject: the bookkeeping of the
// descriptors that the layer opened, shared by the C-runtime calls
// (files.cpp) and the Win32 file handles (filehandles.cpp), and the helpers
// both use to open paths and to answer Windows' errors.
#pragma once

#include "platform/linux/api/types.h"
#include "platform/linux/paths.h"
#include "platform/linux/testing/files.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qv_platform_internal::files {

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

FileState& State();

// Counts the call when it matches its kind's filter; true (with errno set)
// when this call is to fail. Called with the state's mutex held.
bool InjectedFailureLocked(FileState& state, qv_platform_testing::FileCall kind, const OpenedPath* path);
bool InjectedOpenFailure(const OpenedPath& path);

// Where a path lies, with its text as given (UTF-8) and its Unix form kept
// for the fault filters: the path is converted once.
MappedPath MapGiven(const WCHAR* path, OpenedPath& opened);

// A call on an open descriptor: what the layer knows of it (null for one it
// did not open) and whether the fault controls make this call fail.
struct DescriptorCall {
  std::shared_ptr<Descriptor> descriptor;
  bool fails = false;
};

DescriptorCall BeginCall(qv_platform_testing::FileCall kind, int descriptor);

int OpenRetrying(const std::string& unixPath, int flags, mode_t mode);
// Opens with O_CREAT (flags hold it) and tells whether this call made the file.
int OpenCreating(const std::string& unixPath, int flags, mode_t mode, bool& made);

// Whether what is created at unixPath gets the rights of the common
// application-data folder: it lies below that folder.
bool BelowCommonAppData(const std::string& unixPath);
// The rights of a file created below the common application-data folder.
mode_t SharedFileMode(bool readOnly);

// The Win32 error that stands for a POSIX one, for a call on a path (or, with
// an empty path, on a handle).
DWORD WinErrorOf(int error, const std::string& unixPath);
// Attributes of what stat answered; for a link, those of the link itself.
DWORD AttributesOf(const struct stat& info, bool writable, bool linkToFolder);

}  // namespace qv_platform_internal::files
