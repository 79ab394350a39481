// The C runtime's file calls and GetFileAttributesW in a fresh folder: their
// answers and errno for missing folders, existing and read-only files, folders
// in the place of files, and seeks before the start and past the end.
#include "Probes.h"

#include "platform/win32.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace sweep {
namespace {

using WideText = std::basic_string<WCHAR>;

WideText Widen(const std::string& text) { return WideText(text.begin(), text.end()); }

// A descriptor is shown as "fd" (its number is the system's choice), other
// answers as numbers; a failure with its errno.
std::string Answer(long result, bool descriptor = false) {
  if (result < 0) return std::to_string(result) + " errno " + std::to_string(errno);
  return descriptor ? std::string("fd") : std::to_string(result);
}

class Files {
 public:
  Files(Report& report, const std::string& work) : report_(report), work_(work) {}

  std::string path(const std::string& name) const { return work_ + "\\" + name; }

  int open(const std::string& id, const std::string& name, int flags, int permission = -1) {
    const WideText wide = Widen(name.empty() ? name : path(name));
    errno = 0;
    const int fd = permission < 0 ? _wopen(wide.c_str(), flags) : _wopen(wide.c_str(), flags, permission);
    report_.line("files." + id, Answer(fd, true));
    return fd;
  }

  void lseek(const std::string& id, int fd, long offset, int origin) {
    errno = 0;
    report_.line("files." + id, Answer(_lseek(fd, offset, origin)));
  }

  void write(const std::string& id, int fd, const char* data, unsigned count) {
    errno = 0;
    report_.line("files." + id, Answer(_write(fd, data, count)));
  }

  void read(const std::string& id, int fd, unsigned count) {
    char buffer[64] = {};
    errno = 0;
    const int n = _read(fd, buffer, count < sizeof buffer ? count : sizeof buffer);
    report_.line("files." + id, Answer(n) + (n > 0 ? " " + Bytes(buffer, n) : std::string()));
  }

  void close(const std::string& id, int fd) {
    errno = 0;
    report_.line("files." + id, Answer(_close(fd)));
  }

  void mkdir(const std::string& id, const std::string& name) {
    const WideText wide = Widen(name.empty() ? name : path(name));
    errno = 0;
    report_.line("files." + id, Answer(_wmkdir(wide.c_str())));
  }

  void attributes(const std::string& id, const std::string& name) {
    const WideText wide = Widen(name);
    SetLastError(0xDEADBEEF);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    report_.line("files." + id, attributes == INVALID_FILE_ATTRIBUTES
                                    ? "invalid " + Error(GetLastError())
                                    : Hex(attributes, 8));
  }

 private:
  Report& report_;
  std::string work_;
};

}  // namespace

void FileProbes(Report& report, const Options& options) {
  Files f(report, options.work);
  const int readWrite = _S_IREAD | _S_IWRITE;
  f.open("open.missing-folder.read", "missing\\f.txt", _O_RDONLY);
  f.open("open.missing-folder.create", "missing\\f.txt", _O_CREAT | _O_RDWR, readWrite);
  f.open("open.missing-file.read", "absent.txt", _O_RDONLY | _O_BINARY);
  f.open("open.empty-name", "", _O_RDONLY);

  const int fd = f.open("create", "f.txt", _O_CREAT | _O_RDWR | _O_BINARY, readWrite);
  f.write("write.five", fd, "hello", 5);
  f.write("write.none", fd, "", 0);
  f.lseek("seek.current", fd, 0, SEEK_CUR);
  f.lseek("seek.past-end", fd, 100, SEEK_SET);
  f.read("read.past-end", fd, 8);
  f.lseek("seek.end", fd, 0, SEEK_END);
  f.lseek("seek.before-start", fd, -1, SEEK_SET);
  f.lseek("seek.after-failed-seek", fd, 0, SEEK_CUR);
  f.lseek("seek.end-plus-ten", fd, 10, SEEK_END);
  f.write("write.after-gap", fd, "X", 1);
  f.lseek("seek.end-after-gap", fd, 0, SEEK_END);
  f.lseek("seek.start", fd, 0, SEEK_SET);
  f.read("read.whole", fd, 64);
  f.read("read.at-end", fd, 8);
  f.read("read.none", fd, 0);
  f.lseek("seek.current-minus-100", fd, -100, SEEK_CUR);
  f.lseek("seek.bad-origin", fd, 0, 3);
  f.lseek("seek.largest", fd, 0x7FFFFFFFL, SEEK_SET);
  f.lseek("seek.beyond-largest", fd, 1, SEEK_CUR);
  f.lseek("seek.current-after-largest", fd, 0, SEEK_CUR);
  f.close("close", fd);
  f.close("close.again", fd);
  f.read("read.closed", fd, 1);
  f.write("write.closed", fd, "a", 1);
  f.lseek("seek.closed", fd, 0, SEEK_SET);
  f.close("close.never-opened", 4000);

  f.open("open.existing.exclusive", "f.txt", _O_CREAT | _O_EXCL | _O_RDWR, readWrite);
  const int again = f.open("open.existing.create", "f.txt", _O_CREAT | _O_RDWR, _S_IREAD);
  f.close("open.existing.create.close", again);
  const int truncated = f.open("open.existing.truncate", "f.txt", _O_TRUNC | _O_WRONLY);
  f.lseek("open.existing.truncate.size", truncated, 0, SEEK_END);
  f.read("read.write-only", truncated, 1);
  f.close("open.existing.truncate.close", truncated);
  const int slashes = f.open("open.forward-slash", "./f.txt", _O_RDONLY);
  f.close("open.forward-slash.close", slashes);

  const int readOnly = f.open("create.read-only", "ro.txt", _O_CREAT | _O_WRONLY, _S_IREAD);
  f.write("create.read-only.write", readOnly, "ro", 2);
  f.close("create.read-only.close", readOnly);
  f.open("open.read-only.read-write", "ro.txt", _O_RDWR);
  f.open("open.read-only.append", "ro.txt", _O_WRONLY | _O_APPEND);
  f.open("open.read-only.truncate", "ro.txt", _O_WRONLY | _O_TRUNC);
  const int reading = f.open("open.read-only.read", "ro.txt", _O_RDONLY);
  f.write("open.read-only.read.write", reading, "x", 1);
  f.read("open.read-only.read.read", reading, 8);
  f.close("open.read-only.read.close", reading);

  f.mkdir("mkdir.new", "d");
  f.mkdir("mkdir.existing", "d");
  f.mkdir("mkdir.missing-parent", "missing\\d");
  f.mkdir("mkdir.over-file", "f.txt");
  f.mkdir("mkdir.trailing-backslash", "e\\");
  f.mkdir("mkdir.empty-name", "");
  f.open("open.folder", "d", _O_RDONLY);
  f.open("open.folder.create", "d", _O_CREAT | _O_RDWR, readWrite);
  f.open("open.below-file", "f.txt\\x", _O_RDONLY);
  f.open("open.below-file.create", "f.txt\\x", _O_CREAT | _O_RDWR, readWrite);

  f.attributes("attributes.folder", options.work);
  f.attributes("attributes.folder.trailing-backslash", options.work + "\\d\\");
  f.attributes("attributes.file", f.path("f.txt"));
  f.attributes("attributes.read-only-file", f.path("ro.txt"));
  f.attributes("attributes.missing-file", f.path("absent.txt"));
  f.attributes("attributes.missing-folder", f.path("missing\\x"));
  f.attributes("attributes.below-file", f.path("f.txt\\x"));
  f.attributes("attributes.unknown-drive", "Q:\\x");
  f.attributes("attributes.empty", "");
}

}  // namespace sweep
