#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: the
# default build, the sanitizer build, the Qt 6 build and the Windows build
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=(default sanitize qt6 windows)
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# The threaded tests under ThreadSanitizer, and each fuzz target for a short
# fixed time (scripts/fuzz.sh prints the inputs tried per target).
echo "=== tsan ==="
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
echo "=== fuzz ==="
scripts/fuzz.sh 20
