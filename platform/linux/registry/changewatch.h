// Internal to the registry: knowing that a file is unchanged without reading
// it.
//
// Every file read is watched with inotify from before its bytes are read. The
// kernel queues an event, synchronously with the call that makes it, for every
// change of the file's content or metadata made through the file system: a
// write or truncation (IN_MODIFY), a change of times, mode or link count, so
// also the file being renamed over or deleted (IN_ATTRIB, IN_DELETE_SELF,
// IN_MOVE_SELF), a close after writing (IN_CLOSE_WRITE), the watch ending
// (IN_IGNORED) and a lost event (IN_Q_OVERFLOW). Any of them makes the next
// call read the file again. A file open elsewhere since the watch was placed
// (opens and closes counted) is read again at every call, since a writer may
// change it through a shared memory mapping, which queues no event; so is a
// file without a watch (no inotify, no /proc, the watch limit reached). On
// top, the caller may have the path looked up again (stat): another file at
// the path (a folder renamed, a link changed, a mount) or other identity, size
// or times make the file be read again. Nothing depends on the clock or the
// times' granularity: an edit of the same size within one tick still queues
// its event.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>

namespace qv_platform_internal::registry {

// What readWhole answers, besides an errno, for a path that names no regular
// file and for a file too large to be read.
constexpr int kNotAFile = -1;
constexpr int kTooLarge = -2;

// What tells of one file that it is as last read: the kernel's watch of the
// file read, or -1 for none; whether an event since then may mean other
// bytes; the opens of the file minus its closes since the watch was placed;
// the file's identity and times when read.
struct FileWatch {
  int watch = -1;
  bool changed = true;
  long opens = 0;
  struct stat seen {};
};

// The process's one inotify queue and the files it watches. Not thread-safe:
// the registry calls it under its own lock. The checks of a file as last read
// are inline and call the C library's system calls directly: a system call
// leaves the processor's prediction of returns behind it wrong, so that every
// call frame it returns through costs a mispredicted return.
class ChangeWatch {
 public:
  static ChangeWatch& instance() {
    static ChangeWatch* watch = new ChangeWatch;  // never destroyed, as the registry's state
    return *watch;
  }

  // Whether the file read last through `file` is surely as it was; checkPath
  // also compares what `path` names now.
  bool unchanged(FileWatch& file, const std::string& path, bool checkPath) {
    if (file.watch < 0) return false;
    drain();
    if (file.watch < 0 || file.changed || file.opens != 0) return false;
    return !checkPath || pathUnchanged(file, path);
  }

  // Reads the file at path whole into bytes, watching it from before the
  // first byte is read; false with errno (or kNotAFile, kTooLarge) in `error`
  // when it cannot be read (the watch is then given up). Whatever is not a
  // regular file (a folder, a FIFO, a device) is refused before a byte is
  // read, so that nothing waits for a writer, and so is a file of more than
  // maxSize bytes.
  bool readWhole(FileWatch& file, const std::string& path, std::size_t maxSize, std::string& bytes,
                 int& error);

  // A file that is not there, or cannot be read: nothing is watched.
  void forget(FileWatch& file);

 private:
  ChangeWatch() = default;
  void watchRead(FileWatch& file, int fd, const struct stat& st);
  // Whether the path names the file as it was read.
  static bool pathUnchanged(const FileWatch& file, const std::string& path) {
    struct stat now;
    return fstatat(AT_FDCWD, path.c_str(), &now, 0) == 0 && SameFile(now, file.seen);
  }
  static bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mode == b.st_mode && a.st_nlink == b.st_nlink &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
  }
  int descriptor();
  // Reads every queued event and marks the files it concerns.
  void drain() {
    if (queue_ >= 0 && queued()) drainQueued();
  }
  // Whether events may be queued. The kernel tells how many bytes of events
  // are queued (FIONREAD counts every queued event, an overflow's as well,
  // under the same lock as a read takes them), so that an empty queue, the
  // usual answer, costs one light system call rather than a read that fails
  // with EAGAIN.
  bool queued() const {
    int bytes = 0;
    return ioctl(queue_, FIONREAD, &bytes) != 0 || bytes != 0;
  }
  void drainQueued();
  void note(int wd, std::uint32_t mask);

  int queue_ = -1;
  bool unavailable_ = false;
  std::map<int, FileWatch*> watched_;
};

}  // namespace qv_platform_internal::registry
