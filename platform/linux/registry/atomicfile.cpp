// Replacing a file all at once under a lock on its folder (atomicfile.h).
#include "platform/linux/registry/atomicfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv_platform_internal::registry {

namespace {

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool LockAtOnce(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return false;
  return true;
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether name is ".<base>.XXXXXX", as mkostemp makes a temporary file's.
bool IsTemporaryName(const char* name, const std::string& base) {
  const std::size_t length = std::strlen(name);
  if (length != base.size() + 8 || name[0] != '.' || base.compare(0, base.size(), name + 1, base.size()) != 0 ||
      name[base.size() + 1] != '.')
    return false;
  for (std::size_t i = base.size() + 2; i < length; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Removes the temporary files that writers killed before their rename left
// in the folder (see atomicfile.h for which).
void RemoveStaleTemporaries(int folderFd, const std::string& base) {
  const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    close(listFd);
    return;
  }
  const uid_t self = geteuid();
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, base)) continue;
    const int fd = openat(folderFd, entry->d_name,
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    struct stat named;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == self && LockAtOnce(fd) &&
        fstatat(folderFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == st.st_dev && named.st_ino == st.st_ino)
      unlinkat(folderFd, entry->d_name, 0);
    close(fd);
  }
  closedir(dir);
}

}  // namespace

LSTATUS ErrorOfErrno(int error, LSTATUS otherwise) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_HANDLE_DISK_FULL;
    default: return otherwise;
  }
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string WriteTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      std::string target = resolved;
      std::free(resolved);
      return target;
    }
  }
  return path;
}

FolderLock::FolderLock(const std::string& folder) {
  fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  while (flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = errno;
      break;
    }
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

LSTATUS CheckWritable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return ERROR_SUCCESS;  // made anew
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return ERROR_ACCESS_DENIED;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
    return ErrorOfErrno(errno, ERROR_ACCESS_DENIED);
  return ERROR_SUCCESS;
}

LSTATUS ReplaceFile(const std::string& path, const std::string& bytes, int folderFd) {
  const std::string folder = FolderOf(path);
  const std::string base = BaseOf(path);
  RemoveStaleTemporaries(folderFd, base);
  std::string temporary = (folder == "/" ? "" : folder) + "/." + base + ".XXXXXX";
  const int fd = mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) return ErrorOfErrno(errno, ERROR_CANTWRITE);
  // Locked until renamed or removed: no later writer takes it for a dead one's.
  LockAtOnce(fd);
  struct stat st;
  const bool replaces = stat(path.c_str(), &st) == 0;
  LSTATUS status = ERROR_SUCCESS;
  int error = 0;
  // The owner and group first: a change of owner clears the set-id bits.
  if (replaces && fchown(fd, st.st_uid, st.st_gid) != 0) status = ERROR_ACCESS_DENIED;
  if (status == ERROR_SUCCESS &&
      !(fchmod(fd, replaces ? (st.st_mode & 07777) : 0644) == 0 && WriteAll(fd, bytes) &&
        fsync(fd) == 0))
    error = errno;
  if (close(fd) != 0 && status == ERROR_SUCCESS && error == 0) error = errno;
  if (status == ERROR_SUCCESS && error == 0 && rename(temporary.c_str(), path.c_str()) != 0)
    error = errno;
  if (status != ERROR_SUCCESS || error != 0) {
    unlink(temporary.c_str());
    return status != ERROR_SUCCESS ? status : ErrorOfErrno(error, ERROR_CANTWRITE);
  }
  fsync(folderFd);
  return ERROR_SUCCESS;
}

}  // namespace qv_platform_internal::registry
