// The registry at 10, 1,000 and 100,000 keys, flat and nested (the second
// argument): the first read after the file changed, beside reading the
// file's bytes and splitting its lines after the same change (and, as a
// floor below that, only finding its lines); and a steady open and read,
// whose cost is the same in a small file, beside one stat of the file. The
// first read also reports the memory the registry holds for the file, per
// byte of the file.
#include "BenchEnvironment.h"
#include "RegistryFiles.h"

#include "platform/win32.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using qv::bench::BenchRegistry;

struct Fixture {
  std::string file;
  BenchRegistry registry;
  double heldPerByte = -1;  // the heap the registry holds for the file, per byte of it
};

// The heap in use (small blocks and mapped ones).
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The file of each size and shape, written once.
Fixture& FixtureFor(const benchmark::State& state) {
  static std::map<std::pair<std::int64_t, std::int64_t>, Fixture> fixtures;
  Fixture& f = fixtures[{state.range(0), state.range(1)}];
  if (f.file.empty()) {
    f.registry = qv::bench::MakeBenchRegistry(static_cast<int>(state.range(0)), state.range(1) != 0);
    f.file = qv::bench::BenchFolder() + "/registry-" + std::to_string(state.range(0)) +
             (state.range(1) ? "-nested" : "-flat") + ".reg";
    qv::bench::WriteWholeFile(f.file, f.registry.text);
  }
  return f;
}

// The registry file QV_REGISTRY names while it lives.
class UseRegistry {
 public:
  explicit UseRegistry(const std::string& file) : saved_(std::getenv("QV_REGISTRY")) {
    setenv("QV_REGISTRY", file.c_str(), 1);
  }
  UseRegistry(const UseRegistry&) = delete;
  UseRegistry& operator=(const UseRegistry&) = delete;
  ~UseRegistry() { setenv("QV_REGISTRY", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

bool OpenAndRead(const Fixture& f) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, f.registry.middleKey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD value = 0;
  DWORD size = sizeof value;
  const bool ok = RegQueryValueExA(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) ==
                  ERROR_SUCCESS;
  benchmark::DoNotOptimize(value);
  RegCloseKey(key);
  return ok;
}

// Changes one byte of the file in place (a digit of the first value).
class Changer {
 public:
  explicit Changer(const Fixture& f) : fd_(open(f.file.c_str(), O_WRONLY | O_CLOEXEC)), at_(f.registry.digitOffset) {}
  Changer(const Changer&) = delete;
  Changer& operator=(const Changer&) = delete;
  ~Changer() { close(fd_); }
  bool change() {
    digit_ = digit_ == '0' ? '1' : '0';
    return pwrite(fd_, &digit_, 1, static_cast<off_t>(at_)) == 1;
  }

 private:
  int fd_;
  std::size_t at_;
  char digit_ = '0';
};

// The heap that the registry holds for the fixture's file, per byte: a copy
// at a path of its own is read for the first time in the process whatever
// ran before (the other benchmarks read the fixture's own file, in any
// order), so that the registry makes everything it holds for the file.
bool MeasureHeld(Fixture& f) {
  const std::string copy = f.file.substr(0, f.file.size() - 4) + "-held.reg";
  qv::bench::WriteWholeFile(copy, f.registry.text);
  UseRegistry use(copy);
  const std::size_t before = HeapInUse();
  if (!OpenAndRead(f)) return false;
  f.heldPerByte = static_cast<double>(HeapInUse() - before) / static_cast<double>(f.registry.text.size());
  return true;
}

void BM_RegistryFirstRead(benchmark::State& state) {
  Fixture& f = FixtureFor(state);
  if (f.heldPerByte < 0 && !MeasureHeld(f)) return state.SkipWithError("the copy cannot be read");
  UseRegistry use(f.file);
  if (!OpenAndRead(f)) return state.SkipWithError("the key cannot be read");
  Changer changer(f);
  for (auto _ : state) {
    if (!changer.change() || !OpenAndRead(f)) return state.SkipWithError("a change or a read failed");
  }
  state.counters["heap_bytes_per_file_byte"] = f.heldPerByte;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.registry.text.size()));
}

// The same change, then the file read whole into a string of its size.
bool ReadWhole(const Fixture& f, std::string& bytes) {
  const int fd = open(f.file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  bytes.assign(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  for (ssize_t n; (n = read(fd, &bytes[got], bytes.size() - got)) > 0;) got += static_cast<std::size_t>(n);
  close(fd);
  bytes.resize(got);
  return true;
}

// The range of each line of the text, found with memchr.
template <class Lines>
void SplitLines(const std::string& bytes, Lines& lines) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const void* found = std::memchr(bytes.data() + pos, '\n', bytes.size() - pos);
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data()) : bytes.size();
    lines.emplace_back(bytes.data() + pos, end - pos);
    pos = end + 1;
  }
}

// After the same change, the file read and split into its lines.
template <class Line>
void ReadAndSplit(benchmark::State& state) {
  const Fixture& f = FixtureFor(state);
  Changer changer(f);
  for (auto _ : state) {
    std::string bytes;
    if (!changer.change() || !ReadWhole(f, bytes)) return state.SkipWithError("the file cannot be read");
    std::vector<Line> lines;
    SplitLines(bytes, lines);
    benchmark::DoNotOptimize(lines.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.registry.text.size()));
}

// The baseline: each line a string of its own, as a reader of lines holds
// them (and as this layer's reader did before it indexed the file).
void BM_ReadAndSplitLines(benchmark::State& state) { ReadAndSplit<std::string>(state); }

// A floor below that: the lines only found, as ranges of the bytes.
void BM_ReadAndFindLines(benchmark::State& state) { ReadAndSplit<std::string_view>(state); }

void BM_RegistrySteadyRead(benchmark::State& state) {
  const Fixture& f = FixtureFor(state);
  UseRegistry use(f.file);
  if (!OpenAndRead(f)) return state.SkipWithError("the key cannot be read");
  for (auto _ : state) {
    if (!OpenAndRead(f)) return state.SkipWithError("a read failed");
  }
}

// The least a look at a setting kept in the file costs: one stat of it.
void BM_StatRegistryOf(benchmark::State& state) {
  const Fixture& f = FixtureFor(state);
  for (auto _ : state) {
    struct stat st;
    benchmark::DoNotOptimize(stat(f.file.c_str(), &st));
    benchmark::DoNotOptimize(st.st_mtim);
  }
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int nested : {0, 1})
    for (int keys : {10, 1000, 100000}) b->Args({keys, nested});
}

}  // namespace

BENCHMARK(BM_RegistryFirstRead)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAndSplitLines)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAndFindLines)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegistrySteadyRead)->Apply(Sizes);
BENCHMARK(BM_StatRegistryOf)->Apply(Sizes);
