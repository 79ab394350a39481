// A release assertion in mode 0: the registry is consulted at every call and
// says to do nothing. The registry holds a realistic 1,000 keys besides the
// settings. Beside it, one stat of the registry file, the least that any look
// at a setting kept in a file costs.
#include "BenchEnvironment.h"
#include "RegistryFiles.h"

#include "osdep/ReleaseAssert.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace {

const char kSettings[] =
    "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Common\\Brel Shared]\n"
    "\"ShowReleaseAsserts\"=dword:00000000\n"
    "\"ReleaseAssertLogFileSize\"=dword:000003e8\n\n";

// The registry of 1,000 keys with the settings, named by QV_REGISTRY while
// the object lives.
class Registry1000 {
 public:
  Registry1000() : saved_(std::getenv("QV_REGISTRY")) {
    file_ = qv::bench::BenchFolder() + "/registry-release-asserts.reg";
    static const bool written = [this] {
      qv::bench::WriteWholeFile(file_, qv::bench::MakeBenchRegistry(1000, true, kSettings).text);
      return true;
    }();
    (void)written;
    setenv("QV_REGISTRY", file_.c_str(), 1);
  }
  Registry1000(const Registry1000&) = delete;
  Registry1000& operator=(const Registry1000&) = delete;
  ~Registry1000() { setenv("QV_REGISTRY", saved_.c_str(), 1); }
  const std::string& file() const { return file_; }

 private:
  std::string saved_;
  std::string file_;
};

void BM_ReleaseAssertMode0(benchmark::State& state) {
  Registry1000 registry;
  for (auto _ : state) {
    qv::brel::osdep::ReleaseAssert("false", "Unexpected default type for variable configuration.",
                                   "source\\variable\\dialog\\plugins\\network\\NetworkPage", 198);
  }
}

void BM_StatRegistryFile(benchmark::State& state) {
  Registry1000 registry;
  const std::string file = registry.file();
  for (auto _ : state) {
    struct stat st;
    benchmark::DoNotOptimize(stat(file.c_str(), &st));
    benchmark::DoNotOptimize(st.st_mtim);
  }
}

}  // namespace

BENCHMARK(BM_ReleaseAssertMode0);
BENCHMARK(BM_StatRegistryFile);
