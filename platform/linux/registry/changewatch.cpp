// Knowing that a file is unchanged without reading it, through one inotify
// queue for the process (changewatch.h).
#include "platform/linux/registry/changewatch.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace qv_platform_internal::registry {

namespace {

constexpr std::uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE |
                                  IN_OPEN | IN_MOVE_SELF | IN_DELETE_SELF;

}  // namespace

bool ChangeWatch::readWhole(FileWatch& file, const std::string& path, std::size_t maxSize,
                            std::string& bytes, int& error) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = errno;
    forget(file);
    return false;
  }
  struct stat st;
  error = fstat(fd, &st) != 0                                   ? errno
          : !S_ISREG(st.st_mode)                                ? kNotAFile
          : static_cast<std::uint64_t>(st.st_size) > maxSize    ? kTooLarge
                                                                : 0;
  if (error != 0) {
    close(fd);
    forget(file);
    return false;
  }
  watchRead(file, fd, st);
  // Read into place at the size the file has, and on while it grows.
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > maxSize) {
        error = kTooLarge;
        break;
      }
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t n = read(fd, &bytes[got], bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  if (error != 0 || got > maxSize) {
    if (error == 0) error = kTooLarge;
    forget(file);
    return false;
  }
  return true;
}

void ChangeWatch::forget(FileWatch& file) {
  if (file.watch >= 0) {
    inotify_rm_watch(queue_, file.watch);
    watched_.erase(file.watch);
  }
  file.watch = -1;
  file.changed = true;
}

// Watches the file open as fd, about to be read whole; st is its fstat.
void ChangeWatch::watchRead(FileWatch& file, int fd, const struct stat& st) {
  const int queue = descriptor();
  int wd = -1;
  if (file.watch >= 0 && st.st_dev == file.seen.st_dev && st.st_ino == file.seen.st_ino) {
    wd = file.watch;  // the file read last, still watched (a watch that ended is -1)
  } else if (queue >= 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    wd = inotify_add_watch(queue, self.c_str(), kEvents);
  }
  if (wd != file.watch) {
    forget(file);
    if (wd >= 0) {
      file.watch = wd;
      watched_[wd] = &file;
      file.opens = 1;  // this read's own open came before the watch; its close will be seen
    }
  }
  drain();
  file.changed = false;
  if (file.opens < 1) file.opens = 1;  // the file is open here, for this read
  file.seen = st;
}

int ChangeWatch::descriptor() {
  if (queue_ < 0 && !unavailable_) {
    queue_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    unavailable_ = queue_ < 0;
  }
  return queue_;
}

// Reads every queued event and marks the files it concerns.
void ChangeWatch::drainQueued() {
  alignas(struct inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = read(queue_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      note(event->wd, event->mask);
    }
  }
}

// Marks the file of one event.
void ChangeWatch::note(int wd, std::uint32_t mask) {
  if (mask & IN_Q_OVERFLOW) {
    // Events were lost, the count of opens with them: every watch starts anew.
    while (!watched_.empty()) forget(*watched_.begin()->second);
    return;
  }
  const auto found = watched_.find(wd);
  if (found == watched_.end()) return;  // a watch already given up
  FileWatch& file = *found->second;
  if (mask & IN_OPEN) ++file.opens;
  if (mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) --file.opens;
  if (mask & IN_IGNORED) {
    watched_.erase(found);
    file.watch = -1;
  }
  if (mask & ~static_cast<std::uint32_t>(IN_OPEN | IN_CLOSE_NOWRITE)) file.changed = true;
}

}  // namespace qv_platform_internal::registry
