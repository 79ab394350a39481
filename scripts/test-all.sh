#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: the
# default build, the sanitizer build, the Qt 6 build, the Windows build under
# Wine (with Qt for Windows from the machine's cache, made once by
# scripts/qt-windows.sh), the threaded tests under ThreadSanitizer, the kit
# (installed, the example host built against it and run, the packages), and
# every fuzz target for a short fixed time. Ends with the total of test
# executables passed and failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
# Qt for Windows: from the cache, from QV_QT_WINDOWS_SEED, or built from
# Debian's source the first time (minutes on many cores, an hour on two).
scripts/qt-windows.sh >/dev/null

passed=0
failed=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# Builds a preset and runs its tests; the counts add up to the closing line.
run_preset() {
  echo "=== $1 ==="
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
  local status=0
  ctest --preset "$1" 2>&1 | tee "$log" || status=$?
  local summary
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$summary" ]; then
    local total bad
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  [ "$status" -eq 0 ] || { echo "$passed passed, $failed failed"; exit "$status"; }
}

# Every configuration, then the threaded tests under ThreadSanitizer.
for preset in default sanitize qt6 windows tsan; do
  run_preset "$preset"
done

# The kit of the default and windows builds as a host developer gets it.
echo "=== kit ==="
scripts/check-kit.sh

# Each fuzz target for a short fixed time (prints the inputs tried per target).
echo "=== fuzz ==="
scripts/fuzz.sh 20

echo "$passed passed, $failed failed"
