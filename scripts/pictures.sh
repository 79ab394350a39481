#!/usr/bin/env bash
# Renders the README's pictures of the dialog from the host program itself,
# into docs/pictures/: the Linux build (Qt's offscreen platform, Fusion style)
# and the Windows build under Wine (the Windows platform and style). Builds
# the default and windows presets first when they are not built.
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs/pictures
mkdir -p "$out"

[ -x build/default/host/qv-dialog-host ] || { cmake --preset default >/dev/null; cmake --build --preset default; }
[ -f build/windows/host/qv-dialog-host.exe ] || {
  scripts/qt-windows.sh >/dev/null; cmake --preset windows >/dev/null; cmake --build --preset windows; }

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"

# The Linux program, off screen.
linux() {
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" build/default/host/qv-dialog-host "$@"
}
# The Windows program under Wine, drawn by its Windows platform plug-in.
windows() {
  local wine
  wine=$(sed -n 's/^QV_WINE64:FILEPATH=//p' build/windows/CMakeCache.txt)
  (cd build/windows/host && ../../../cmake/wine-run.sh "$wine" ../wineprefix ./qv-dialog-host.exe "$@")
}

linux --screenshot "$out/dialog-linux.png"
windows --screenshot "Z:$(pwd)/$out/dialog-windows.png"
echo "Pictures in $out/"
