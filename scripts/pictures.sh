#!/usr/bin/env bash
# Renders the README's pictures of the dialog from the host program itself,
# into docs/pictures/: the Linux build (Qt's offscreen platform, Fusion style)
# and the Windows build under Wine (the Windows platform and style), then,
# from the Linux build, each of the page's six panes, the dialog in German and
# a variable whose buffering is locked. Builds the default and windows presets
# first when they are not built.
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs/pictures
mkdir -p "$out"

[ -x build/default/host/qv-dialog-host ] || { cmake --preset default >/dev/null; cmake --build --preset default; }
[ -f build/windows/host/qv-dialog-host.exe ] || {
  scripts/qt-windows.sh >/dev/null; cmake --preset windows >/dev/null; cmake --build --preset windows; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"

# The Linux program, off screen, in English unless asked otherwise.
linux() {
  LANG=C LC_ALL= LC_MESSAGES= QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" \
    build/default/host/qv-dialog-host "$@"
}
# The Windows program under Wine, drawn by its Windows platform plug-in.
windows() {
  local wine
  wine=$(sed -n 's/^QV_WINE64:FILEPATH=//p' build/windows/CMakeCache.txt)
  (cd build/windows/host && ../../../cmake/wine-run.sh "$wine" ../wineprefix ./qv-dialog-host.exe "$@")
}

# A variable file for a picture: its [Variable] lines, then buffering on with
# the sizes given.
variable() {
  local name="$1" type="$2" sizes="$3"
  printf '[Variable]\n%b\n\n[Network]\nUseBuffering=true\n%b\nSingleWriter=true\n' "$type" "$sizes" \
    >"$work/$name.ini"
  echo "$work/$name.ini"
}

linux --screenshot "$out/dialog-linux.png"
windows --screenshot "Z:$(pwd)/$out/dialog-windows.png"

# The six panes, in the order of the page's stack.
linux --variable "$(variable number 'Type=3\nTypeName=Int32' 'BuffSize=8')" \
  --screenshot "$out/pane-number.png"
linux --variable "$(variable numeric-array 'Type=3\nArray=true\nTypeName=Int32' 'BuffSize=8\nElemSize=16')" \
  --screenshot "$out/pane-numeric-array.png"
linux --variable "$(variable string 'Type=11\nTypeName=String' 'BuffSize=4\nElemSize=40')" \
  --screenshot "$out/pane-string.png"
linux --variable "$(variable waveform 'Type=12\nTypeName=Waveform' 'BuffSize=3\nPointsPerWaveform=500')" \
  --screenshot "$out/pane-waveform.png"
linux --variable "$(variable waveform-array 'Type=12\nArray=true\nTypeName=Waveform' \
  'BuffSize=2\nElemSize=4\nPointsPerWaveform=1000')" --screenshot "$out/pane-waveform-array.png"
linux --variable "$(variable generic 'Type=14\nTypeName=Variant' 'BuffSize=4096')" \
  --screenshot "$out/pane-bytes.png"

# The dialog in German, and a variable whose buffering is locked.
linux --lang de --variable "$work/numeric-array.ini" --screenshot "$out/dialog-german.png"
linux --variable "$(variable locked 'Type=3\nArray=true\nTypeName=Int32\nBufferingLocked=true' \
  'BuffSize=8\nElemSize=16')" --screenshot "$out/dialog-locked.png"
echo "Pictures in $out/"
