// The internal event log: one entry added to a log of 100 to 99999 rows, and
// the rebuild of a full log for a new row count, each beside the plain file
// calls that do the same work on the file: the same lock, the same look at
// the path, the same reads and writes, the same fresh buffers.
#include "BenchEnvironment.h"

#include "osdep/AbsTime.h"
#include "osdep/InternalEventLog.h"
#include "osdep/TaskString.h"
#include "platform/linux/paths.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using qv::brel::WString;
using qv::brel::osdep::AbsTime;
using qv::brel::osdep::InternalEventLog;

constexpr std::uint32_t kRowSize = InternalEventLog::kRowSize;
constexpr std::uint32_t kFirstRow = InternalEventLog::kFirstRowOffset;
constexpr std::uint32_t kPriority = 1000;
const char kModule[] = "source\\variable\\dialog\\plugins\\network\\NetworkPage";
const char kDescription[] = "Unexpected default type for variable configuration.";

WString WidePath(const std::string& unixPath) {
  return WString(qv_platform_internal::WindowsFormOf(unixPath).c_str());
}

std::string LogFile(const char* stem, std::int64_t rows) {
  return qv::bench::BenchFolder() + "/" + stem + std::to_string(rows) + ".html";
}

// A time of 2009 that moves on by a quarter second at each call.
AbsTime NextTime() {
  static double seconds = 3324211509.125;
  seconds += 0.25;
  return AbsTime::FromDouble(seconds);
}

void Fail(benchmark::State& state, const char* what) {
  state.SkipWithError(what);
}

// addEvent with the user's pictures, 3 digits, local time: every byte that an
// entry changes, at its offsets.
void BM_AddEvent(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const std::string file = LogFile("add", rows);
  std::remove(file.c_str());
  InternalEventLog log(WidePath(file), rows, 0);
  if (!log.isOpen()) return Fail(state, "the log cannot be opened");
  for (auto _ : state) {
    if (!log.addEvent(NextTime(), kPriority, kModule, 198, kDescription))
      return Fail(state, "addEvent failed");
  }
}

// The writers' lock of a log, as the layer takes it: one byte at 2^62, an
// open-file-description lock.
bool Lock(int fd, short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(1) << 62;
  range.l_len = 1;
  return fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &range) == 0;
}

// The look at the path that tells whether another process replaced the file:
// the path opened without following a link, its file's identity compared.
bool SameFileAtPath(const char* path, const struct stat& held) {
  const int at = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  const bool same = at >= 0 && fstat(at, &info) == 0 && info.st_ino == held.st_ino && info.st_dev == held.st_dev;
  if (at >= 0) close(at);
  return same;
}

// What an entry costs the file: the lock, the look at the path, the counters
// read, the three writes (the old newest row's prefix, the new row, the
// counters) at their offsets, the lock given back; the bytes made once.
void BM_PwriteEntry(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const std::string file = LogFile("pwrite", rows);
  std::remove(file.c_str());
  { InternalEventLog make(WidePath(file), rows, 0); }
  const int fd = open(file.c_str(), O_RDWR);
  struct stat held;
  if (fd < 0 || fstat(fd, &held) != 0) return Fail(state, "the file cannot be opened");
  char prefix[42];
  std::memset(prefix, ' ', sizeof prefix);
  char row[kRowSize];
  std::memset(row, 'r', sizeof row);
  char counters[54];
  std::memset(counters, 'c', sizeof counters);
  std::uint32_t current = rows;
  bool ok = true;
  for (auto _ : state) {
    const std::uint32_t next = current == rows ? 1 : current + 1;
    ok &= Lock(fd, F_WRLCK);
    ok &= SameFileAtPath(file.c_str(), held);
    char read[54];
    ok &= pread(fd, read, sizeof read, 0) == sizeof read;
    ok &= pwrite(fd, prefix, sizeof prefix, kFirstRow + (current - 1) * kRowSize) == sizeof prefix;
    ok &= pwrite(fd, row, sizeof row, kFirstRow + (next - 1) * kRowSize) == sizeof row;
    ok &= pwrite(fd, counters, sizeof counters, 0) == sizeof counters;
    ok &= Lock(fd, F_UNLCK);
    current = next;
  }
  close(fd);
  if (!ok) Fail(state, "a file call failed");
}

// A log of rows rows, every row holding an entry.
std::string FullLog(std::uint32_t rows) {
  const std::string file = LogFile("full", rows);
  std::remove(file.c_str());
  InternalEventLog log(WidePath(file), rows, 0);
  for (std::uint32_t i = 0; i < rows; ++i) log.addEvent(NextTime(), kPriority, kModule, 198, kDescription);
  return file;
}

// Opening a full log with one row less, then with its row count again: each
// opening rebuilds the file, reading rows - 1 entries and writing the file
// anew.
void BM_RebuildLog(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const std::string file = FullLog(rows);
  const WString path = WidePath(file);
  // Once before the timing, as the baseline does, so that both sides start
  // from a file that a rebuild wrote.
  { InternalEventLog first(path, rows - 1, 0); }
  bool shrink = false;
  for (auto _ : state) {
    InternalEventLog log(path, shrink ? rows - 1 : rows, 0);
    if (!log.isOpen() || log.count() != rows - 1) return Fail(state, "the rebuild failed");
    shrink = !shrink;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rows - 1) * kRowSize * 2);
}

bool ReadAll(int fd, char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, into, size);
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const char* from, std::size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, from, size);
    if (put <= 0) return false;
    from += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// The same work with plain calls: open the file, lock it, look at its path,
// read the rows - 1 kept rows into a buffer of their own, made for this
// resize as the rebuild makes one, write the new ring beside the file
// (counters and header, the kept rows, blank rows in groups, the footer) and
// rename it over the file, then open the new file and look at it as the
// rebuild does after it.
void BM_ReadWriteRows(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const std::string file = LogFile("plain", rows);
  const std::string ring = file + ".new";
  qv::bench::WriteWholeFile(file, std::string(InternalEventLog::FileSize(rows), ' '));
  const std::string head(kFirstRow, 'h');
  const std::string blank(64 * kRowSize, ' ');
  const std::string foot(InternalEventLog::kFooterSize, 'f');
  const std::size_t kept = static_cast<std::size_t>(rows - 1) * kRowSize;
  // One resize to newRows rows. The first is not timed, as the product's.
  const auto resize = [&](std::uint32_t newRows) {
    std::unique_ptr<char[]> buffer(new char[kept]);
    const int fd = open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    struct stat held;
    bool ok = fd >= 0 && fstat(fd, &held) == 0 && Lock(fd, F_WRLCK) && SameFileAtPath(file.c_str(), held) &&
              lseek(fd, kFirstRow, SEEK_SET) == kFirstRow && ReadAll(fd, buffer.get(), kept);
    const int out = open(ring.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    ok = ok && out >= 0 && WriteAll(out, head.data(), head.size()) && WriteAll(out, buffer.get(), kept);
    for (std::uint32_t left = newRows - (rows - 1); ok && left > 0;) {
      const std::uint32_t group = std::min<std::uint32_t>(left, 64);
      ok = WriteAll(out, blank.data(), static_cast<std::size_t>(group) * kRowSize);
      left -= group;
    }
    ok = ok && WriteAll(out, foot.data(), foot.size()) && close(out) == 0 && rename(ring.c_str(), file.c_str()) == 0;
    if (fd >= 0) close(fd);
    const int again = open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    ok = ok && again >= 0 && fstat(again, &held) == 0 && Lock(again, F_WRLCK) && SameFileAtPath(file.c_str(), held);
    if (again >= 0) close(again);
    return ok;
  };
  if (!resize(rows - 1)) return Fail(state, "a file call failed");
  bool shrink = false;
  for (auto _ : state) {
    if (!resize(shrink ? rows - 1 : rows)) return Fail(state, "a file call failed");
    shrink = !shrink;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kept) * 2);
}

void RowCounts(benchmark::internal::Benchmark* b) {
  for (int rows : {100, 1000, 10000, 99999}) b->Arg(rows);
}

}  // namespace

BENCHMARK(BM_AddEvent)->Apply(RowCounts);
BENCHMARK(BM_PwriteEntry)->Apply(RowCounts);
BENCHMARK(BM_RebuildLog)->Apply(RowCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWriteRows)->Apply(RowCounts)->Unit(benchmark::kMillisecond);
