#!/usr/bin/env bash
# Builds the benchmarks (the bench preset, Release) and runs each beside its
# baseline, product and baseline interleaved, then prints every ratio with its
# spread over the repetitions against its goal, callgrind's instruction
# counts beside the rows that ask for them, and the growth tables.
#
#   scripts/bench.sh                        # everything, 5 repetitions
#   BENCH_REPETITIONS=1 scripts/bench.sh    # a quick look
#   BENCH_INSTRUCTIONS=0 scripts/bench.sh   # without the callgrind counts
#   scripts/bench.sh --benchmark_filter=AddEvent   # extra Google Benchmark options
#
# Each run's JSON files are kept in build/bench/runs/<time>/ (and the latest
# in build/bench/results/); `python3 bench/report.py --runs build/bench/runs/*`
# shows every row across the runs kept.
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions="${BENCH_REPETITIONS:-5}"
instructions="${BENCH_INSTRUCTIONS:-1}"
run="build/bench/runs/$(date +%Y%m%d-%H%M%S)"
latest=build/bench/results
cmake --preset bench >/dev/null
cmake --build --preset bench --target qv_bench qv_page_bench
mkdir -p "$run"

export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8
for binary in qv_bench qv_page_bench; do
  echo "=== $binary ===" >&2
  "build/bench/bench/$binary" --benchmark_repetitions="$repetitions" \
    --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true \
    --benchmark_format=console --benchmark_out_format=json \
    --benchmark_out="$run/$binary.json" "$@" >&2
done
if [ "$instructions" != 0 ]; then
  if command -v valgrind >/dev/null; then
    mapfile -t names < <(python3 bench/report.py --instruction-names "$run"/qv_*.json)
    python3 bench/instructions.py build/bench/bench "$run/instructions.json" "${names[@]}"
  else
    echo "valgrind is not installed: no instruction counts" >&2
  fi
fi
rm -rf "$latest"
cp -r "$run" "$latest"
python3 bench/report.py --instructions "$run/instructions.json" "$run"/qv_*.json
