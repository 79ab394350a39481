// A release assertion in mode 0: the registry is consulted at every call and
// says to do nothing. Beside it, one stat of the registry file, the least that
// any look at a setting kept in a file costs.
#include "BenchEnvironment.h"

#include "osdep/ReleaseAssert.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

namespace {

void BM_ReleaseAssertMode0(benchmark::State& state) {
  for (auto _ : state) {
    qv::brel::osdep::ReleaseAssert("false", "Unexpected default type for variable configuration.",
                                   "source\\variable\\dialog\\plugins\\network\\NetworkPage", 198);
  }
}

void BM_StatRegistryFile(benchmark::State& state) {
  const std::string file = qv::bench::RegistryFile();
  for (auto _ : state) {
    struct stat st;
    benchmark::DoNotOptimize(stat(file.c_str(), &st));
    benchmark::DoNotOptimize(st.st_mtim);
  }
}

}  // namespace

BENCHMARK(BM_ReleaseAssertMode0);
BENCHMARK(BM_StatRegistryFile);
