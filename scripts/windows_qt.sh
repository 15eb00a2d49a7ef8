#!/usr/bin/env bash
# Provides Qt 6 for x86_64-w64-mingw32 (the Windows build's Qt) in a cache folder keyed by the Qt
# version and the configure flags, and prints that folder (the Qt prefix) on stdout.
#
#   scripts/windows_qt.sh [prefix]   the cached Qt, or one unpacked from $QS_WINDOWS_QT_ARCHIVE
#                                    (checked against the SHA256SUMS beside it and its STAMP);
#                                    status 3 with a one-line message when there is neither
#   scripts/windows_qt.sh build      builds Debian's qt6-base source into the cache (about an
#                                    hour and a quarter on two cores) unless it is there already
#   scripts/windows_qt.sh uris       what the source build would download, through the private
#                                    apt state (quick check of the apt plumbing)
#   scripts/windows_qt.sh dir        the cache folder for this version and these flags
#
# The source comes through a private apt state (its own deb-src list, lists and caches under the
# work folder): the machine's apt sources stay untouched. Environment:
#   QS_WINDOWS_QT_CACHE    cache root (default ${XDG_CACHE_HOME:-~/.cache}/quillstream/windows-qt)
#   QS_WINDOWS_QT_ARCHIVE  a tar.xz of such an install, with STAMP at its root
#   QS_DEBIAN_MIRROR       mirror for the source package (default http://deb.debian.org/debian)
#   QS_JOBS                parallel jobs of the source build (default: nproc)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)

QT_VERSION=6.4.2
DEBIAN_SOURCE=qt6-base
DEBIAN_VERSION=6.4.2+dfsg-10
DEBIAN_SUITE=bookworm
TRIPLET=x86_64-w64-mingw32
PATCH_FILE=$HERE/windows-qt/qt6-base-mingw-no-wintab-gdi-fonts.patch
HOST_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
# The configure flags; a different list is a different cache folder.
FLAGS=(-release -shared -xplatform win32-g++ -qt-host-path /usr -nomake tests -nomake examples
  -no-opengl -no-direct2d -ssl -schannel -no-openssl -no-dbus -no-icu -no-fontconfig -no-freetype
  -qt-harfbuzz -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-doubleconversion -no-zstd
  -no-feature-sql -no-feature-testlib -no-feature-printsupport -no-feature-androiddeployqt)

CACHE_ROOT=${QS_WINDOWS_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quillstream/windows-qt}
KEY=$(printf '%s\n' "$QT_VERSION" "${FLAGS[@]}" | sha256sum | cut -c1-12)
DIR=$CACHE_ROOT/qt-$QT_VERSION-mingw64-$KEY

say() { echo "windows_qt.sh: $*" >&2; }
die() {
  say "$*"
  exit 1
}

# The flags a STAMP names on its "Configure:" lines (up to the "--" that starts the CMake part),
# one a line.
stamp_flags() {
  awk '/^Configure:/ {on = 1; sub(/^Configure:/, "")} /^Compiler:/ {on = 0} on {print}' "$1" |
    tr -s ' \t\n' '\n' | sed '/^$/d' | sed '/^--$/,$d'
}

# A STAMP fits when it names this Qt version for this target, exactly these flags and both
# source changes.
stamp_fits() {
  local stamp=$1
  [ -f "$stamp" ] || return 1
  head -1 "$stamp" | grep -q "^Qt $QT_VERSION for $TRIPLET" || return 1
  [ "$(stamp_flags "$stamp")" = "$(printf '%s\n' "${FLAGS[@]}")" ] || return 1
  grep -qi 'wintab' "$stamp" && grep -qi 'direct2d' "$stamp" || return 1
  [ -f "$(dirname "$stamp")/lib/cmake/Qt6/qt.toolchain.cmake" ]
}

from_archive() {
  local archive=$1 sums name expected actual tmp
  [ -f "$archive" ] || die "QS_WINDOWS_QT_ARCHIVE=$archive: no such file"
  sums=$(dirname "$archive")/SHA256SUMS
  name=$(basename "$archive")
  [ -f "$sums" ] || die "$archive: no SHA256SUMS beside it to check it against"
  expected=$(awk -v n="$name" '$2 == n || $2 == "*" n {print $1}' "$sums")
  [ -n "$expected" ] || die "$sums does not list $name"
  actual=$(sha256sum "$archive" | cut -d' ' -f1)
  [ "$actual" = "$expected" ] || die "$archive: SHA-256 $actual, SHA256SUMS says $expected"
  mkdir -p "$CACHE_ROOT"
  tmp=$(mktemp -d "$CACHE_ROOT/.unpack.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  tar -xJf "$archive" -C "$tmp"
  stamp_fits "$tmp/STAMP" ||
    die "$archive: its STAMP is not Qt $QT_VERSION for $TRIPLET with this script's flags and source changes"
  # Another run may have filled the cache meanwhile; the first complete folder stays.
  if ! mv -T "$tmp" "$DIR" 2>/dev/null; then
    rm -rf "$tmp"
  fi
  trap - EXIT
  stamp_fits "$DIR/STAMP" || die "$DIR: incomplete after unpacking"
  say "unpacked $name into $DIR"
}

# apt-get with a state of its own: a deb-src list, lists and caches under $1, nothing of the
# machine's sources.list or sources.list.d.
private_apt() {
  local state=$1
  shift
  apt-get -q -o Dir::Etc::SourceList="$state/sources.list" \
    -o Dir::Etc::SourceParts="$state/sources.list.d" \
    -o Dir::State::Lists="$state/lists" \
    -o Dir::Cache="$state/cache" -o Dir::Cache::pkgcache="" -o Dir::Cache::srcpkgcache="" \
    -o APT::Sandbox::User="$(id -un)" "$@"
}

prepare_apt_state() {
  local state=$1 mirror=${QS_DEBIAN_MIRROR:-http://deb.debian.org/debian}
  mkdir -p "$state/sources.list.d" "$state/lists/partial" "$state/cache/archives/partial"
  local signed=""
  if [ -f /usr/share/keyrings/debian-archive-keyring.gpg ]; then
    signed="[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
  fi
  echo "deb-src $signed$mirror $DEBIAN_SUITE main" >"$state/sources.list"
  private_apt "$state" update >&2
}

toolchain_text() {
  cat <<EOF
# CMake toolchain: Debian's mingw-w64 (posix threads) -> x86_64 Windows
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX $TRIPLET)
set(CMAKE_C_COMPILER   \${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER \${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  \${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_AR     /usr/bin/\${TOOLCHAIN_PREFIX}-ar     CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/\${TOOLCHAIN_PREFIX}-ranlib CACHE FILEPATH "")
# target sysroot (qt.toolchain.cmake prepends the Qt prefix itself)
set(CMAKE_FIND_ROOT_PATH /usr/\${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}

stamp_text() {
  cat <<EOF
Qt $QT_VERSION for $TRIPLET, shared, release, stripped; qtbase only.
Source: Debian's $DEBIAN_SOURCE $DEBIAN_VERSION source package.
Two source changes the build needs ($(basename "$PATCH_FILE")):
  1. The +dfsg tarball drops src/3rdparty/wintab, which the windows platform plugin includes:
     the plugin is built without WinTab (tablet input through Windows Ink still works).
  2. With -no-direct2d, QtGui does not build the DirectWrite font database, but the plugin's
     QWindowsIntegration::fontDatabase() still creates it under QT_CONFIG(directwrite3): that
     branch is guarded by QT_CONFIG(direct2d) as well (GDI font database).
Configure: ${FLAGS[*]}
  -- -DCMAKE_TOOLCHAIN_FILE=mingw64-toolchain.cmake -DQT_HOST_PATH_CMAKE_DIR=$HOST_CMAKE_DIR
Compiler: $($TRIPLET-g++-posix --version | head -1). Host tools: Debian qt6-base-dev-tools $QT_VERSION (QT_HOST_PATH=/usr).
Built by scripts/windows_qt.sh on $(date -u +%Y-%m-%d).
EOF
}

build_from_source() {
  local work=$CACHE_ROOT/.work-$KEY stage=$DIR.partial jobs=${QS_JOBS:-$(nproc)} src
  for tool in apt-get dpkg-source patch cmake ninja perl "$TRIPLET-g++-posix"; do
    command -v "$tool" >/dev/null || die "the source build needs $tool (bash scripts/setup.sh)"
  done
  [ -x /usr/lib/qt6/libexec/moc ] || die "the source build needs the host's qt6-base-dev-tools $QT_VERSION"
  mkdir -p "$work"
  say "fetching $DEBIAN_SOURCE $DEBIAN_VERSION through a private apt state in $work/apt"
  prepare_apt_state "$work/apt"
  rm -rf "$work/src" "$work/build" "$stage"
  mkdir -p "$work/src" "$work/build" "$stage"
  (cd "$work/src" && private_apt "$work/apt" source "$DEBIAN_SOURCE=$DEBIAN_VERSION" >&2)
  src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$DEBIAN_SOURCE-*" | head -1)
  [ -n "$src" ] || die "apt-get source left no $DEBIAN_SOURCE folder in $work/src"
  patch -d "$src" -p1 --forward <"$PATCH_FILE" >&2
  # The toolchain lives inside the prefix, so the installed qt.toolchain.cmake finds it by a
  # relative path wherever the folder is moved.
  toolchain_text >"$stage/mingw64-toolchain.cmake"
  say "configuring and building (log: $work/build/build.log)"
  (
    cd "$work/build"
    "$src/configure" -prefix "$stage" "${FLAGS[@]}" -- \
      -DCMAKE_TOOLCHAIN_FILE="$stage/mingw64-toolchain.cmake" -DQT_HOST_PATH_CMAKE_DIR="$HOST_CMAKE_DIR"
    nice cmake --build . --parallel "$jobs"
    cmake --install .
  ) >"$work/build/build.log" 2>&1 || die "the Qt build failed; see $work/build/build.log"
  find "$stage" -name '*.dll' -exec "$TRIPLET-strip" --strip-unneeded {} +
  stamp_text >"$stage/STAMP"
  stamp_fits "$stage/STAMP" || die "$stage: the build left no usable install"
  mv -T "$stage" "$DIR"
  rm -rf "$work"
  say "built Qt $QT_VERSION for Windows into $DIR"
}

cmd=${1:-prefix}
case "$cmd" in
  dir)
    echo "$DIR"
    ;;
  prefix)
    if ! stamp_fits "$DIR/STAMP"; then
      if [ -n "${QS_WINDOWS_QT_ARCHIVE:-}" ]; then
        from_archive "$QS_WINDOWS_QT_ARCHIVE"
      else
        say "no Windows Qt in $DIR; set QS_WINDOWS_QT_ARCHIVE or run 'bash scripts/windows_qt.sh build' (about 75 min)"
        exit 3
      fi
    fi
    echo "$DIR"
    ;;
  build)
    if ! stamp_fits "$DIR/STAMP"; then
      build_from_source
    fi
    echo "$DIR"
    ;;
  uris)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    prepare_apt_state "$work/apt"
    private_apt "$work/apt" source --print-uris "$DEBIAN_SOURCE=$DEBIAN_VERSION" | grep "^'"
    ;;
  *)
    echo "usage: scripts/windows_qt.sh [prefix|build|uris|dir]" >&2
    exit 2
    ;;
esac
