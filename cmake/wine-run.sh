#!/bin/sh
# Runs a Windows program under Wine:
#   wine-run.sh <wine loader> <default prefix> <program> [arguments...]
# The prefix is WINEPREFIX when the environment names one, else the default
# (the build's own). A fresh prefix is set up once, under a lock, so that tests
# started in parallel do not race to create it. Its dialog font is DejaVu Sans:
# Wine's own Tahoma, which stands for "MS Shell Dlg" otherwise, reports glyph
# bounds several times its line height, and Qt's line edits (the page's spin
# boxes) then place their text outside the box. Wine's debug output, its desktop
# integration, its offers to install Mono and Gecko (dialogs that would wait
# for a user) and its debugger are off unless the environment asks otherwise:
# without the debugger a program that crashes ends with a failing exit code
# instead of 0 after the debugger's report.
set -e
wine="$1"
WINEPREFIX="${WINEPREFIX:-$2}"
shift 2
case "$WINEPREFIX" in
  /*) ;;
  *) WINEPREFIX="$(pwd)/$WINEPREFIX" ;;
esac
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES-mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d}"
unset DISPLAY WAYLAND_DISPLAY

ready="$WINEPREFIX/.qv-prefix-ready-2"
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$ready" ]; then
      # The lock's descriptor is closed for Wine's commands: wineboot leaves
      # the wine server and the prefix's services running, and a lock they
      # inherited would hold back every other test until they all ended.
      "$wine" wineboot -i >/dev/null 2>&1 9>&- || true
      [ -d "$WINEPREFIX/drive_c" ] || { echo "wine-run.sh: cannot set up $WINEPREFIX" >&2; exit 1; }
      for font in "MS Shell Dlg" "MS Shell Dlg 2"; do
        "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
          /v "$font" /d "DejaVu Sans" /f >/dev/null 2>&1 9>&- ||
          { echo "wine-run.sh: cannot set the dialog font in $WINEPREFIX" >&2; exit 1; }
      done
      touch "$ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi

exec "$wine" "$@"
