#!/usr/bin/env bash
# Builds the benchmarks (the bench preset, Release) and runs each beside its
# baseline, then prints the ratios against their goals and the growth of the
# event log's costs with the row count.
#
#   scripts/bench.sh                      # everything, 5 repetitions, medians
#   BENCH_REPETITIONS=1 scripts/bench.sh  # a quick look
#   scripts/bench.sh --benchmark_filter=AddEvent   # extra Google Benchmark options
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions="${BENCH_REPETITIONS:-5}"
out=build/bench/results
cmake --preset bench >/dev/null
cmake --build --preset bench --target qv_bench qv_page_bench qv_eventlog_bench
mkdir -p "$out"
rm -f "$out"/*.json

export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8
for binary in qv_bench qv_page_bench qv_eventlog_bench; do
  echo "=== $binary ===" >&2
  "build/bench/bench/$binary" --benchmark_repetitions="$repetitions" \
    --benchmark_report_aggregates_only=true --benchmark_format=console \
    --benchmark_out_format=json --benchmark_out="$out/$binary.json" "$@" >&2
done
python3 bench/report.py "$out"/*.json
