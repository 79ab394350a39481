#include "host/program/FileAccess.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include <QString>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qv::host {

namespace {

constexpr std::size_t kExcerptBytes = 40;
constexpr std::size_t kTemporarySuffixLength = 6;

std::string RandomSuffix() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  std::string suffix;
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i)
    suffix += kLetters[source() % (sizeof kLetters - 1)];
  return suffix;
}

bool IsAlphanumeric(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The writer's process of a temporary file of ours for name, or -1 when the
// entry is not one.
long TemporaryFileWriter(const std::string& entry, const std::string& name) {
  const std::string prefix = TemporaryFilePrefix(name, 0);
  const std::string lead = prefix.substr(0, prefix.size() - 2);  // without "0-"
  if (entry.compare(0, lead.size(), lead) != 0) return -1;
  std::size_t at = lead.size();
  long pid = 0;
  const std::size_t digits = at;
  while (at < entry.size() && entry[at] >= '0' && entry[at] <= '9' && at - digits < 10)
    pid = pid * 10 + (entry[at++] - '0');
  if (at == digits || at >= entry.size() || entry[at] != '-') return -1;
  ++at;
  if (entry.size() - at != kTemporarySuffixLength) return -1;
  for (; at < entry.size(); ++at)
    if (!IsAlphanumeric(entry[at])) return -1;
  return pid;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  std::size_t slash = path.find_last_of('/');
#if defined(_WIN32)
  const std::size_t backslash = path.find_last_of("\\:");
  if (backslash != std::string::npos && (slash == std::string::npos || backslash > slash))
    slash = backslash;
#endif
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, path[slash] == ':' ? slash + 1 : slash);
    name = path.substr(slash + 1);
  }
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\' || folder.back() == ':')
    return folder + name;
  return folder + "/" + name;
}

#if defined(_WIN32)

std::wstring Wide(const std::string& path) {
  return QString::fromLocal8Bit(path.c_str()).toStdWString();
}

}  // namespace

std::string SystemErrorText(unsigned long code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = n ? std::string(text, n) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  return result;
}

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool close() {
    if (!valid()) return true;
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed != 0;
  }

 private:
  HANDLE handle_;
};

std::string Read(const std::string& path, std::size_t limit, bool whole) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    throw FileAccessError("open", path, SystemErrorText(GetLastError()));
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    throw FileAccessError("read", path, "it is a directory");
  Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) throw FileAccessError("open", path, SystemErrorText(GetLastError()));
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    throw FileAccessError("read", path, "it is not a regular file");
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size))
    throw FileAccessError("read", path, SystemErrorText(GetLastError()));
  if (whole && static_cast<unsigned long long>(size.QuadPart) > limit)
    throw FileAccessError("read", path, "it holds more than " + std::to_string(limit) + " bytes");
  std::string bytes;
  char buffer[65536];
  while (bytes.size() <= limit) {
    DWORD got = 0;
    const DWORD want =
        static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, limit + 1 - bytes.size()));
    if (!ReadFile(file.get(), buffer, want, &got, nullptr))
      throw FileAccessError("read", path, SystemErrorText(GetLastError()));
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  if (bytes.size() > limit) {
    if (!whole)
      bytes.resize(limit);
    else
      throw FileAccessError("read", path, "it holds more than " + std::to_string(limit) + " bytes");
  }
  return bytes;
}

bool WriterIsGone(long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = Wide(Join(folder, TemporaryFilePrefix(name, 0).substr(0, 1))) + L"*";
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string entry = QString::fromStdWString(found.cFileName).toLocal8Bit().toStdString();
    const long pid = TemporaryFileWriter(entry, name);
    // A writer that is still at work has the file open without sharing: it
    // cannot be deleted.
    if (pid >= 0 && WriterIsGone(pid)) DeleteFileW(Wide(Join(folder, entry)).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void Replace(const std::string& path, const std::string& bytes) {
  std::string folder, name;
  SplitPath(path, folder, name);
  RemoveStaleTemporaries(folder, name);
  const long pid = static_cast<long>(GetCurrentProcessId());
  std::string temporary;
  HANDLE made = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && made == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = Join(folder, TemporaryFilePrefix(name, pid) + RandomSuffix());
    // Not shared: nobody else opens or deletes it while it is written.
    made = CreateFileW(Wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
      throw FileAccessError("write", path, SystemErrorText(GetLastError()));
  }
  if (made == INVALID_HANDLE_VALUE)
    throw FileAccessError("write", path, SystemErrorText(GetLastError()));
  Handle file(made);
  const std::wstring wideTemporary = Wide(temporary);
  auto fail = [&](DWORD code) {
    file.close();
    DeleteFileW(wideTemporary.c_str());
    throw FileAccessError("write", path, SystemErrorText(code));
  };
  for (std::size_t done = 0; done < bytes.size();) {
    DWORD wrote = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0)
      fail(GetLastError());
    done += wrote;
  }
  if (!FlushFileBuffers(file.get())) fail(GetLastError());
  if (!file.close()) fail(GetLastError());
  if (!MoveFileExW(wideTemporary.c_str(), Wide(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    fail(GetLastError());
}

#else

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { close(); }
  int get() const { return fd_; }
  // Closes it; false, with errno, when the system reports a failure.
  bool close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

std::string Read(const std::string& path, std::size_t limit, bool whole) {
  // Opening without waiting: a FIFO without a writer would block a plain open.
  Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) throw FileAccessError("open", path, std::strerror(errno));
  struct stat info {};
  if (fstat(file.get(), &info) != 0) throw FileAccessError("read", path, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) throw FileAccessError("read", path, "it is a directory");
  if (!S_ISREG(info.st_mode)) throw FileAccessError("read", path, "it is not a regular file");
  const std::string tooLarge = "it holds more than " + std::to_string(limit) + " bytes";
  if (whole && static_cast<unsigned long long>(info.st_size) > limit)
    throw FileAccessError("read", path, tooLarge);
  fcntl(file.get(), F_SETFL, fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  char buffer[65536];
  // One byte more than the limit tells a file that grew since it was looked at.
  while (bytes.size() <= limit) {
    const std::size_t want = std::min(sizeof buffer, limit + 1 - bytes.size());
    const ssize_t got = read(file.get(), buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileAccessError("read", path, std::strerror(errno));
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (bytes.size() > limit) {
    if (whole) throw FileAccessError("read", path, tooLarge);
    bytes.resize(limit);
  }
  return bytes;
}

bool WriterIsGone(long pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Removes what a killed write of this user left: a temporary file of ours
// whose writer has ended and that nobody holds locked. Other users' files,
// links and whatever else is there are left alone.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
  DIR* directory = opendir(folder.c_str());
  if (!directory) return;
  const int folderFd = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    const long pid = TemporaryFileWriter(entry->d_name, name);
    if (pid <= 0 || !WriterIsGone(pid)) continue;
    Descriptor file(
        openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || fstat(file.get(), &info) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) continue;
    if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    unlinkat(folderFd, entry->d_name, 0);
  }
  closedir(directory);
}

void Replace(const std::string& path, const std::string& bytes) {
  std::string folder, name;
  SplitPath(path, folder, name);
  RemoveStaleTemporaries(folder, name);
  // The file it replaces, if it is one: its permissions, owner and group stay.
  struct stat old {};
  const bool replacing = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = Join(folder, TemporaryFilePrefix(name, getpid()) + RandomSuffix());
    // Readable by its writer only while it is written, when it replaces a file.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
              replacing ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) throw FileAccessError("write", path, std::strerror(errno));
  }
  if (fd < 0) throw FileAccessError("write", path, std::strerror(errno));
  Descriptor file(fd);
  // Held while it is written: a later writer never takes it for a stale one.
  flock(fd, LOCK_EX | LOCK_NB);
  auto fail = [&](int error) {
    file.close();
    unlink(temporary.c_str());
    throw FileAccessError("write", path, std::strerror(error));
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) fail(errno);
    if (wrote == 0) fail(ENOSPC);
    done += static_cast<std::size_t>(wrote);
  }
  if (fsync(fd) != 0) fail(errno);
  if (replacing) {
    // Only a privileged user may give a file away; another keeps at least the
    // group where it belongs to it, and otherwise the file becomes its own.
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
        fchown(fd, old.st_uid, old.st_gid) != 0)
      (void)!fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    if (fchmod(fd, old.st_mode & 0777) != 0) fail(errno);
  }
  if (!file.close()) fail(errno);
  if (rename(temporary.c_str(), path.c_str()) != 0) fail(errno);
  // The rename itself reaches the disk with the folder.
  Descriptor folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() >= 0) fsync(folderFd.get());
}

#endif

}  // namespace

bool PathExists(const std::string& path) {
#if defined(_WIN32)
  return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
#endif
}

std::string ReadRegularFile(const std::string& path, std::size_t limit) {
  return Read(path, limit, true);
}

std::string ReadFileHead(const std::string& path, std::size_t count) {
  return Read(path, count, false);
}

void ReplaceFile(const std::string& path, const std::string& bytes) { Replace(path, bytes); }

std::string TemporaryFilePrefix(const std::string& name, long pid) {
  return "." + name + ".qv-" + std::to_string(pid) + "-";
}

namespace {

// The text's first characters when it is long, never cut inside a UTF-8
// character; empty when it is short.
std::string Beginning(const std::string& text) {
  if (text.size() <= kExcerptBytes + 20) return std::string();
  std::size_t cut = kExcerptBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

}  // namespace

std::string Excerpt(const std::string& text) {
  const std::string beginning = Beginning(text);
  if (beginning.empty()) return text;
  return beginning + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string Quoted(const std::string& text) {
  const std::string beginning = Beginning(text);
  if (beginning.empty()) return "\"" + text + "\"";
  return "\"" + beginning + "...\" (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace qv::host
