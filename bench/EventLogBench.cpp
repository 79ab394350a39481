// The internal event log: one entry added to a log of 100 to 99999 rows, and
// the rebuild of a full log for a new row count, each beside the plain file
// calls that move the same bytes.
#include "BenchEnvironment.h"

#include "osdep/AbsTime.h"
#include "osdep/InternalEventLog.h"
#include "osdep/TaskString.h"
#include "platform/linux/paths.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The five writes of one entry at the same offsets, their bytes made once.
void BM_PwriteEntry(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const std::string file = LogFile("pwrite", rows);
  std::remove(file.c_str());
  { InternalEventLog make(WidePath(file), rows, 0); }
  const int fd = open(file.c_str(), O_RDWR);
  if (fd < 0) return Fail(state, "the file cannot be opened");
  char prefix[42];
  std::memset(prefix, ' ', sizeof prefix);
  char row[kRowSize];
  std::memset(row, 'r', sizeof row);
  char counter[18];
  std::memset(counter, 'c', sizeof counter);
  std::uint32_t current = rows;
  bool ok = true;
  for (auto _ : state) {
    const std::uint32_t next = current == rows ? 1 : current + 1;
    ok &= pwrite(fd, prefix, sizeof prefix, kFirstRow + (current - 1) * kRowSize) == sizeof prefix;
    ok &= pwrite(fd, row, sizeof row, kFirstRow + (next - 1) * kRowSize) == sizeof row;
    ok &= pwrite(fd, counter, sizeof counter, 0) == sizeof counter;
    ok &= pwrite(fd, counter, sizeof counter, 18) == sizeof counter;
    ok &= pwrite(fd, counter, sizeof counter, 36) == sizeof counter;
    current = next;
  }
  close(fd);
  if (!ok) Fail(state, "a write failed");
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
  bool shrink = true;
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

// The same bytes with plain calls: read rows - 1 rows, truncate, write a file
// of the same size as the rebuilt one.
void BM_ReadWriteRows(benchmark::State& state) {
  const auto rows = static_cast<std::uint32_t>(state.range(0));
  const std::string file = LogFile("plain", rows);
  qv::bench::WriteWholeFile(file, std::string(InternalEventLog::FileSize(rows), ' '));
  std::vector<char> image(InternalEventLog::FileSize(rows), ' ');
  const std::size_t kept = static_cast<std::size_t>(rows - 1) * kRowSize;
  bool shrink = true;
  for (auto _ : state) {
    const std::size_t size = InternalEventLog::FileSize(shrink ? rows - 1 : rows);
    const int fd = open(file.c_str(), O_RDWR);
    const bool ok = fd >= 0 && lseek(fd, kFirstRow, SEEK_SET) == kFirstRow &&
                    ReadAll(fd, image.data() + kFirstRow, kept) && close(fd) == 0;
    const int out = open(file.c_str(), O_RDWR | O_TRUNC);
    if (!ok || out < 0 || !WriteAll(out, image.data(), size) || close(out) != 0)
      return Fail(state, "a file call failed");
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
