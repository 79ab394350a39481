#!/usr/bin/env bash
# Builds the benchmarks (the bench preset, Release) and runs each beside its
# baseline, then prints every ratio with its spread over the repetitions
# against its goal, callgrind's instruction counts beside the rows that ask
# for them, and the growth tables.
#
#   scripts/bench.sh                        # everything, 5 repetitions
#   BENCH_REPETITIONS=1 scripts/bench.sh    # a quick look
#   BENCH_INSTRUCTIONS=0 scripts/bench.sh   # without the callgrind counts
#   scripts/bench.sh --benchmark_filter=AddEvent   # extra Google Benchmark options
#
# Each row's product and baseline run on their own, their repetitions
# interleaved in a random order, so that the two sides of a ratio meet the
# same load; then every benchmark of each binary runs, interleaved as well,
# for the growth tables. Each run's JSON files are kept in
# build/bench/runs/<time>/ (the latest also in build/bench/results/);
# `python3 bench/report.py --runs build/bench/runs/*` shows every row across
# the runs kept.
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions="${BENCH_REPETITIONS:-5}"
instructions="${BENCH_INSTRUCTIONS:-1}"
filter=""
for argument in "$@"; do
  case "$argument" in --benchmark_filter=*) filter="${argument#*=}" ;; esac
done
run="build/bench/runs/$(date +%Y%m%d-%H%M%S)"
latest=build/bench/results
cmake --preset bench >/dev/null
cmake --build --preset bench --target qv_bench qv_page_bench qv_eventlog_bench
mkdir -p "$run"

export QT_QPA_PLATFORM=offscreen
export LC_ALL=C.UTF-8
binaries=(qv_bench qv_page_bench qv_eventlog_bench)
declare -A holder
for binary in "${binaries[@]}"; do
  for name in $("build/bench/bench/$binary" --benchmark_list_tests=true); do holder[$name]=$binary; done
done
interleaved=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
             --benchmark_display_aggregates_only=true --benchmark_format=console
             --benchmark_out_format=json)

while read -r file product baseline; do
  binary="${holder[$product]:-}"
  if [ -z "$binary" ] || [ "${holder[$baseline]:-}" != "$binary" ]; then continue; fi
  echo "=== $product beside $baseline ===" >&2
  "build/bench/bench/$binary" "${interleaved[@]}" "$@" --benchmark_filter="^($product|$baseline)\$" \
    --benchmark_out="$run/$file" >&2
done < <(python3 bench/report.py --pairs "$filter")

for binary in "${binaries[@]}"; do
  echo "=== $binary ===" >&2
  "build/bench/bench/$binary" "${interleaved[@]}" --benchmark_out="$run/$binary.json" "$@" >&2
done

if [ "$instructions" != 0 ]; then
  if command -v valgrind >/dev/null; then
    mapfile -t names < <(python3 bench/report.py --instruction-names "$run")
    python3 bench/instructions.py build/bench/bench "$run/instructions.json" "${names[@]}"
  else
    echo "valgrind is not installed: no instruction counts" >&2
  fi
fi
rm -rf "$latest"
cp -r "$run" "$latest"
python3 bench/report.py "$run"
