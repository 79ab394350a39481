// Internal to the registry: replacing a file all at once, so that a reader
// sees either the old bytes or the new ones and a crash leaves one of them.
// The new bytes go to a temporary file in the same folder, are flushed to disk
// and renamed over the file, under an exclusive lock on the folder so that
// writers in several processes do not lose each other's changes (the caller
// holds the lock while it reads, changes and writes). A file reached through
// a symbolic link is replaced at the link's target, so that the link stays.
// The new file keeps the old one's owner, group and permissions; a file that
// is read-only, or whose owner a rewrite could not keep, is not replaced.
//
// Temporary files: ".<name of the file>.XXXXXX" (six letters or digits) in
// the file's folder. A writer holds an exclusive lock (flock) on its
// temporary file from making it to renaming or removing it, and holds the
// folder's lock all that time. A writer that is killed in between leaves its
// temporary file behind, unlocked: the next writer, under the folder's lock,
// removes every file of that name that is a regular file (not a link),
// belongs to the process's effective user and can be locked at once, so that
// no file of a writer still at work, and no file of another user, is touched.
#pragma once

#include "platform/win32.h"

#include <string>

namespace qv_platform_internal::registry {

// The registry error for an errno of the file system, or `otherwise`.
LSTATUS ErrorOfErrno(int error, LSTATUS otherwise);

// The folder of a path ("." without a slash, "/" for a file in the root).
std::string FolderOf(const std::string& path);

// The file to replace for path: its target when it is a symbolic link.
std::string WriteTarget(const std::string& path);

// Holds an exclusive lock (flock) on a folder while it lives.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();
  // errno of a failure to open or lock the folder, 0 when it is held.
  int error() const { return error_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// ERROR_ACCESS_DENIED when the file at path exists and may not be rewritten:
// it has no write permission for anyone (a read-only file, also to root) or
// not for this process.
LSTATUS CheckWritable(const std::string& path);

// Replaces the file at path (the write target) with `bytes`; folderFd is the
// locked folder, flushed after the rename. Stale temporary files of earlier
// writers are removed first. On failure the file is as it was and the
// temporary file is gone.
LSTATUS ReplaceFile(const std::string& path, const std::string& bytes, int folderFd);

}  // namespace qv_platform_internal::registry
