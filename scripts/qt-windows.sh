#!/usr/bin/env bash
# Makes Qt 6 for 64-bit Windows (mingw-w64) once per machine, in a cache folder
# outside the build tree, and prints that folder on its last line. The windows
# preset finds it there.
#
#   scripts/qt-windows.sh            # reuse the cache, or make it
#   QV_QT_WINDOWS_SEED=ARCHIVE scripts/qt-windows.sh
#                                    # take the cache from an archive of it
#
# The folder is $QV_QT_WINDOWS_DIR, by default
# ${XDG_CACHE_HOME:-$HOME/.cache}/qv-network-page/qt6-mingw-6.4.2.
#
# Made from Debian 12's own source package of Qt (the same version as the host
# tools in qt6-base-dev, which supply moc, rcc and uic), fetched through a
# private apt list so that the machine's apt set-up is left alone, and built
# with the mingw-w64 POSIX-threads compilers. A seed archive is used only when
# its SHA-256 is the one of the archive this recipe is known to make.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

qt_version=6.4.2
debian_version=6.4.2+dfsg-10
seed_sha256=f5bfdcb237e3939d3e48ede457d18bfed7dc47fd5efa62fd564482db8fce2a3a
mirror="${QV_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
cache_root="${XDG_CACHE_HOME:-$HOME/.cache}/qv-network-page"
target="${QV_QT_WINDOWS_DIR:-$cache_root/qt6-mingw-$qt_version}"
# Written last into a finished folder; a folder without it is not used.
stamp="$target/.qv-qt-windows"
recipe="qt6-base $debian_version mingw-w64 posix Release widgets-only dynamic-opengl"

say() { echo "qt-windows: $*" >&2; }

finished() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; }

# Puts a finished folder in place in one rename, so that a reader never sees a
# half-made one.
put_in_place() {
  local made="$1"
  echo "$recipe" >"$made/.qv-qt-windows"
  rm -rf "$target.old"
  [ -e "$target" ] && mv "$target" "$target.old"
  mv "$made" "$target"
  rm -rf "$target.old"
}

from_seed() {
  local archive="$1" work="$2"
  [ -f "$archive" ] || { say "the seed $archive is not a file"; exit 1; }
  say "checking the seed $archive"
  local sum
  sum=$(sha256sum "$archive" | cut -d' ' -f1)
  if [ "$sum" != "$seed_sha256" ]; then
    say "the seed's SHA-256 is $sum, not $seed_sha256: refused"
    exit 1
  fi
  say "unpacking the seed"
  tar -xJf "$archive" -C "$work"
  [ -d "$work/qt6-mingw/lib/cmake/Qt6" ] || { say "the seed holds no qt6-mingw/ folder"; exit 1; }
  put_in_place "$work/qt6-mingw"
}

# Ninja's lines, cut to one every five percent unless the output is a terminal.
progress() {
  if [ -t 2 ]; then
    cat >&2
  else
    awk -v step=5 '
      /^\[[0-9]+\/[0-9]+\]/ {
        split(substr($1, 2), n, "/"); p = int(100 * n[1] / n[2]);
        if (p >= next_p) { printf "qt-windows: build %d%% (%s)\n", p, $1 > "/dev/stderr"; next_p = p + step }
        next
      }
      /(error|Error|FAILED)/ { print > "/dev/stderr" }'
  fi
}

from_source() {
  local work="$1"
  local jobs
  jobs=$(nproc)
  say "fetching the source package qt6-base $debian_version from $mirror"
  mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" \
    >"$work/apt/sources.list"
  local apt=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=-"
             -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
             -o "APT::Sandbox::User=$(id -un)" -qq)
  apt-get "${apt[@]}" update
  # apt checks the files against the signed index before dpkg-source unpacks
  # them and applies Debian's patches.
  (cd "$work/src" && apt-get "${apt[@]}" source --only-source "qt6-base=$debian_version" >/dev/null)
  local src
  src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "qt6-base-*" | head -n 1)
  [ -n "$src" ] || { say "apt-get source made no source folder"; exit 1; }

  # Widgets only. Three settings are forced by this source: Debian's source
  # omits src/3rdparty/wintab, so tablet events are off; direct2d off needs
  # directwrite3 off too, or qwindows.dll does not link; OpenGL must stay on
  # for qwindowswindow.cpp to compile, and is loaded at run time, so that a
  # program starts without any OpenGL driver.
  say "configuring ($jobs jobs; about 10 minutes on 14 cores, far longer on 2)"
  cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-x86_64-plain.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$target" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DINPUT_openssl=no \
    -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF \
    -DINPUT_opengl=dynamic >"$work/configure.log" 2>&1 || {
      tail -n 40 "$work/configure.log" >&2; say "configuring failed (log: $work/configure.log)"; exit 1; }

  say "building"
  local status=0
  NINJA_STATUS="[%f/%t] " cmake --build "$work/build" --parallel "$jobs" 2>&1 \
    | tee "$work/build.log" | progress || status=$?
  [ "$status" -eq 0 ] || {
    tail -n 40 "$work/build.log" >&2; say "building failed (log: $work/build.log)"; exit 1; }

  say "installing"
  # Staged, then moved into place whole.
  DESTDIR="$work/stage" cmake --install "$work/build" >"$work/install.log" 2>&1 || {
    tail -n 40 "$work/install.log" >&2; say "installing failed"; exit 1; }
  put_in_place "$work/stage$target"
}

mkdir -p "$(dirname "$target")"
exec 9>"$target.lock"
flock 9
if finished; then
  say "using $target"
else
  work=$(mktemp -d "$(dirname "$target")/.qt-windows-work.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  if [ -n "${QV_QT_WINDOWS_SEED:-}" ]; then
    from_seed "$QV_QT_WINDOWS_SEED" "$work"
  else
    from_source "$work"
  fi
  say "made $target"
fi
echo "$target"
