#!/bin/sh
# Runs the Linux and the Windows host program with --apply on every variable
# file of the host's test data (and the built-in sample, and a type change and
# a toggle on each), and fails unless both print the same bytes on standard
# output, end with the same status, and say the same on standard error once
# the file's path is taken out.
#   CompareApply.sh <linux qv-dialog-host> <wine runner...> -- <windows qv-dialog-host.exe> <data folder>
set -u
linux_host="$1"
shift
runner=""
while [ "$1" != "--" ]; do runner="$runner $1"; shift; done
shift
windows_host="$1"
data="$2"

if [ ! -x "$linux_host" ]; then
  echo "SKIPPED: the Linux host program $linux_host is not built (build the default preset first)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen
# Qt on Linux warns on standard error when it has no runtime folder.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
failures=0
compared=0

# One comparison; the arguments after the name are the program's.
compare() {
  name="$1"
  shift
  "$linux_host" "$@" >"$work/linux.out" 2>"$work/linux.err"
  linux_status=$?
  # The Windows program sees the data folder on drive Z:.
  set -- $(printf '%s\n' "$@" | sed "s#^$data#Z:$data#")
  $runner "$windows_host" "$@" >"$work/windows.out" 2>"$work/windows.err"
  windows_status=$?
  sed "s#Z:$data#DATA#g; s#$data#DATA#g" "$work/linux.err" >"$work/linux.err.n"
  sed "s#Z:$data#DATA#g; s#$data#DATA#g" "$work/windows.err" >"$work/windows.err.n"
  compared=$((compared + 1))
  if [ "$linux_status" != "$windows_status" ] || ! cmp -s "$work/linux.out" "$work/windows.out" ||
     ! cmp -s "$work/linux.err.n" "$work/windows.err.n"; then
    failures=$((failures + 1))
    echo "DIFFERS: $name (status $linux_status on Linux, $windows_status on Windows)"
    diff "$work/linux.out" "$work/windows.out" | head -n 20
    diff "$work/linux.err.n" "$work/windows.err.n" | head -n 20
  fi
}

compare "built-in sample" --apply
for file in "$data"/*.ini; do
  case "$file" in *.expected.ini) continue ;; esac
  base=$(basename "$file")
  compare "$base" --variable "$file" --apply
  compare "$base, type changed to a waveform array" --variable "$file" --event-type 12,array --apply
  compare "$base, buffering switched on" --variable "$file" --set-buffering on --apply
done

echo "$compared runs compared, $failures differ"
[ "$failures" -eq 0 ]
