#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: the Network page in
# the reference host program on its built-in sample variable. Without a display
# the dialog is rendered off screen to build/host-dialog.png and the applied
# configuration is printed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

host=build/default/host/qv-dialog-host
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$host" "$@"
fi
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
"$host" --screenshot build/host-dialog.png "$@"
echo "Dialog picture: build/host-dialog.png"
"$host" --apply "$@"
