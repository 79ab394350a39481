#!/usr/bin/env bash
# The kit as a host developer gets it, from the default and windows builds
# (scripts/test-all.sh makes them first): installed to a temporary prefix; the
# example host built against the installed kit alone, with find_package on
# Linux and for Windows (run under Wine) and with pkg-config on Linux, each
# run headless to a picture and OK; then the Debian package and the Windows
# zip made and listed. The pictures and packages stay in build/kit/.
set -euo pipefail
cd "$(dirname "$0")/.."

out=build/kit
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
flags="-Wall -Wextra -Werror"
export QT_QPA_PLATFORM=offscreen

# Runs an example host to a picture and OK; its settings must be the
# example's variable after OK, and the picture a PNG.
expect_ok() {
  local picture="$1"
  shift
  rm -f "$picture"
  "$@" | tr -d '\r' >"$work/settings.txt"
  grep -qx 'Network:UseBuffering=true' "$work/settings.txt" &&
    grep -qx 'Network:BuffSize=8' "$work/settings.txt" ||
    { echo "check-kit: unexpected settings after OK:"; cat "$work/settings.txt"; exit 1; }
  [ "$(head -c 4 "$picture" | tail -c 3)" = "PNG" ] || { echo "check-kit: no picture at $picture"; exit 1; }
  echo "  OK pressed, picture $picture"
}

echo "--- installed (Linux) ---"
cmake --install build/default --prefix "$work/linux" >/dev/null
(cd "$work/linux" && find . -type f | sort)

echo "--- example host, find_package (Linux) ---"
cmake -S examples/minimal-host -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$work/linux" \
  -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$work/example" >/dev/null
expect_ok "$out/minimal-host-linux.png" "$work/example/minimal-host" --screenshot "$out/minimal-host-linux.png" --ok

echo "--- example host, pkg-config (Linux) ---"
export PKG_CONFIG_PATH="$work/linux/lib/pkgconfig"
plugin=$(pkg-config --variable=plugin qv-network-page)
# shellcheck disable=SC2046  # the flags are words
c++ -std=c++17 -fPIC $flags examples/minimal-host/main.cpp -o "$work/minimal-host-pc" \
  -DNETWORK_PAGE_PLUGIN="\"$plugin\"" $(pkg-config --cflags --libs qv-network-page) -rdynamic
expect_ok "$out/minimal-host-pkg-config.png" "$work/minimal-host-pc" --screenshot "$out/minimal-host-pkg-config.png" --ok

echo "--- example host, find_package (Windows, under Wine) ---"
cmake --install build/windows --prefix "$work/windows" >/dev/null
cmake -S examples/minimal-host -B "$work/example-windows" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DQvNetworkPage_DIR="$work/windows/lib/cmake/QvNetworkPage" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$work/example-windows" >/dev/null
# Beside the kit's DLLs, as a Windows host deploys it; Qt's offscreen platform
# (not part of the kit) from Qt for Windows, for a run without a display.
cp "$work/example-windows/minimal-host.exe" "$work/windows/bin/"
wine=$(grep '^QV_WINE64:' build/windows/CMakeCache.txt | cut -d= -f2-)
qt=$(scripts/qt-windows.sh 2>/dev/null | tail -n 1)
QT_PLUGIN_PATH="Z:${qt//\//\\}\\plugins" expect_ok "$out/minimal-host-windows.png" \
  cmake/wine-run.sh "$wine" "$PWD/build/windows/wineprefix" "$work/windows/bin/minimal-host.exe" \
  --plugin "Z:${work//\//\\}\\windows\\bin\\qv_network_page.dll" \
  --screenshot "Z:${PWD//\//\\}\\${out//\//\\}\\minimal-host-windows.png" --ok

echo "--- Debian package ---"
rm -rf build/default/packages
cpack --preset default >/dev/null
deb=$(ls build/default/packages/*.deb)
dpkg-deb --field "$deb" Package Version Depends Recommends
dpkg-deb --contents "$deb"
cp "$deb" "$out/"

echo "--- Windows zip ---"
rm -rf build/windows/packages
cpack --preset windows >/dev/null
zip=$(ls build/windows/packages/*.zip)
python3 -m zipfile -l "$zip"
cp "$zip" "$out/"
echo "check-kit: the kit installs, builds the example host on both systems and packages"
