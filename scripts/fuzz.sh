#!/usr/bin/env bash
# Builds the fuzz targets (preset "fuzz": clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a fixed time, starting from its
# seed corpus in fuzz/corpus/<target>/ (the seeds are copied, so the
# repository's corpus is not changed). Prints the inputs tried per target and
# fails when a target finds a crash or a broken property; the input that did
# it is kept in build/fuzz/findings/.
#
#   scripts/fuzz.sh [seconds per target, default 20] [target ...]
#
# QV_FUZZ_JOBS runs that many targets at once (default: all at once).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
shift || true
targets=("$@")

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Without names, every target that fuzz/CMakeLists.txt builds.
if [ ${#targets[@]} -eq 0 ]; then
  for binary in build/fuzz/fuzz/fuzz_*; do targets+=("${binary##*/fuzz_}"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no fuzz target was built" >&2; exit 1; }

work="build/fuzz/runs"
findings="build/fuzz/findings"
rm -rf "$work"
mkdir -p "$work" "$findings"

run() {
  local target="$1"
  local corpus="$work/$target-corpus"
  mkdir -p "$corpus"
  cp -r "fuzz/corpus/$target/." "$corpus/" 2>/dev/null || true
  # Standard error of the target is closed (the registry reader reports every
  # line it ignores there); libFuzzer's and the sanitizers' reports still show.
  set +e
  "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=1024 -timeout=10 \
    -rss_limit_mb=2048 -close_fd_mask=2 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$corpus" >"$work/$target.log" 2>&1
  echo $? >"$work/$target.status"
  set -e
}

jobs="${QV_FUZZ_JOBS:-${#targets[@]}}"
running=0
for target in "${targets[@]}"; do
  run "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-16s %10s %8s %8s\n' target inputs seconds status
for target in "${targets[@]}"; do
  status=$(cat "$work/$target.status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log" | tail -1)
  [ -z "$runs" ] && runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$work/$target.log" | tail -1)
  verdict=ok
  if [ "$status" != 0 ]; then
    verdict="FAILED"
    failed=1
  fi
  printf '%-16s %10s %8s %8s\n' "$target" "${runs:-?}" "$seconds" "$verdict"
done
if [ "$failed" != 0 ]; then
  for target in "${targets[@]}"; do
    if [ "$(cat "$work/$target.status")" != 0 ]; then
      echo "=== $target ==="
      grep -E 'property failed|ERROR|SUMMARY|runtime error|Test unit written' "$work/$target.log" | head -20
    fi
  done
  exit 1
fi
