// Runs the support library's benchmarks in their private environment.
#include "BenchEnvironment.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
  qv::bench::SetUpBenchEnvironment();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  qv::bench::TearDownBenchEnvironment();
  return 0;
}
