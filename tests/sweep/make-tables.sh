#!/bin/sh
# Makes the tables that the Linux layer takes from Windows' own answers: the
# best-fit characters of code pages 1252, 20127 and 932 and the C runtime's
# wide character classes, printed by the Windows build's sweep under Wine
# into platform/linux/tables/. Run it after building the windows preset; the
# sweep test (windows_SweepMatchesLinux) then shows whether the layer agrees.
#   tests/sweep/make-tables.sh [build folder of the windows preset]
set -eu
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build="${1:-$source_dir/build/windows}"
sweep="$build/tests/sweep/qv-sweep.exe"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[ -f "$sweep" ] || { echo "make-tables.sh: build the windows preset first ($sweep is missing)" >&2; exit 1; }
tables="$source_dir/platform/linux/tables"
for table in best-fit-1252 best-fit-20127 best-fit-932 classes; do
  "$source_dir/cmake/wine-run.sh" "$wine" "$build/wineprefix" "$sweep" --table "$table" \
    >"$tables/$table.inc.new"
  mv "$tables/$table.inc.new" "$tables/$table.inc"
  echo "$tables/$table.inc: $(grep -c '^{' "$tables/$table.inc") rows"
done
