// qv-eventlog reading a full log of 99999 rows (the largest ring) and printing
// every entry, as text, as JSON, and checking it, beside reading the same
// file's bytes into memory.
#include "BenchEnvironment.h"
#include "EventLogTool.h"

#include "osdep/AbsTime.h"
#include "osdep/InternalEventLog.h"
#include "platform/linux/paths.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

using qv::brel::osdep::AbsTime;
using qv::brel::osdep::InternalEventLog;

constexpr std::uint32_t kRows = 99999;

// A full log of the largest size, every row an entry, made once.
const std::string& FullLog() {
  static const std::string file = [] {
    const std::string path = qv::bench::BenchFolder() + "/reader.html";
    InternalEventLog log(qv::brel::WString(qv_platform_internal::WindowsFormOf(path).c_str()), kRows, 0);
    double seconds = 3324211509.125;
    for (std::uint32_t i = 0; i < kRows + 7; ++i) {
      seconds += 0.25;
      log.addEvent(AbsTime::FromDouble(seconds), 1000, "source\\variable\\dialog\\plugins\\network\\NetworkPage",
                   198, "Unexpected default type <14> for variable configuration & its pane.");
    }
    return path;
  }();
  return file;
}

// Counts what it is given and keeps nothing.
class CountingSink final : public qv::eventlog::Sink {
 public:
  void write(std::string_view text) override { bytes += text.size(); }
  std::size_t bytes = 0;
};

void RunTool(benchmark::State& state, std::vector<std::string> options) {
  options.push_back(FullLog());
  std::size_t printed = 0;
  for (auto _ : state) {
    CountingSink out, err;
    if (qv::eventlog::RunEventLogTool(options, out, err) != 0 || err.bytes != 0)
      return state.SkipWithError("qv-eventlog failed");
    printed = out.bytes;
  }
  state.counters["printed_bytes"] = static_cast<double>(printed);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(InternalEventLog::FileSize(kRows)));
}

void BM_QvEventlogText(benchmark::State& state) { RunTool(state, {}); }
void BM_QvEventlogJson(benchmark::State& state) { RunTool(state, {"--json"}); }
void BM_QvEventlogCheck(benchmark::State& state) { RunTool(state, {"--check"}); }

// The baseline: open the file, read its bytes into a new buffer, close it.
void BM_ReadLogBytes(benchmark::State& state) {
  const std::string& file = FullLog();
  for (auto _ : state) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) return state.SkipWithError("cannot open the log");
    const auto size = static_cast<std::size_t>(info.st_size);
    std::unique_ptr<char[]> bytes(new char[size]);
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = pread(fd, bytes.get() + got, size - got, static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    close(fd);
    if (got != size) return state.SkipWithError("short read");
    benchmark::DoNotOptimize(bytes.get());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(InternalEventLog::FileSize(kRows)));
}

}  // namespace

BENCHMARK(BM_ReadLogBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QvEventlogText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QvEventlogJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QvEventlogCheck)->Unit(benchmark::kMillisecond);
