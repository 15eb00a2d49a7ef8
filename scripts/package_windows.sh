#!/usr/bin/env bash
# Builds the Windows program (mingw-w64 cross build against the Windows Qt of
# scripts/windows_qt.sh) and packages it:
#   dist/Quillstream-<version>-win64.zip     the program folder, ready to unpack and run
#   dist/Quillstream-<version>-setup.exe     its per-user installer (NSIS)
# Usage: bash scripts/package_windows.sh
# Environment: QS_CROSS_BUILD_DIR (default build-mingw), QS_DIST_DIR (default dist),
# QS_WINDOWS_QT_DIR (a Qt prefix; default: scripts/windows_qt.sh), QS_JOBS.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

CROSS=${QS_CROSS_BUILD_DIR:-$ROOT/build-mingw}
DIST=${QS_DIST_DIR:-$ROOT/dist}
JOBS=${QS_JOBS:-$(nproc)}
TRIPLET=x86_64-w64-mingw32
QT=${QS_WINDOWS_QT_DIR:-}
if [ -z "$QT" ]; then
  QT=$(bash scripts/windows_qt.sh prefix)
fi
for tool in makensis python3 "$TRIPLET-objdump" "$TRIPLET-g++-posix"; do
  command -v "$tool" >/dev/null || {
    echo "package_windows.sh: $tool is missing (bash scripts/setup.sh)" >&2
    exit 1
  }
done
QM=/usr/share/qt6/translations/qtbase_ko.qm
[ -f "$QM" ] || {
  echo "package_windows.sh: $QM is missing (qt6-translations-l10n; bash scripts/setup.sh)" >&2
  exit 1
}

VERSION=$(sed -n 's/.*APP_VERSION = "\([0-9.]*\)".*/\1/p' src/model/app_version.h)
[ -n "$VERSION" ] || {
  echo "package_windows.sh: no APP_VERSION in src/model/app_version.h" >&2
  exit 1
}
NAME=Quillstream-$VERSION-win64

# CMake reads a toolchain file only when a build folder is first configured: a folder made for
# another one (the Qt-free cross build, another Qt) starts afresh.
TOOLCHAIN=$QT/lib/cmake/Qt6/qt.toolchain.cmake
if [ -f "$CROSS/CMakeCache.txt" ] &&
  ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$TOOLCHAIN" "$CROSS/CMakeCache.txt"; then
  rm -rf "$CROSS/CMakeCache.txt" "$CROSS/CMakeFiles"
fi
cmake -S "$ROOT" -B "$CROSS" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-w64.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQS_CORE_ONLY=OFF -DQS_WERROR=ON >/dev/null
cmake --build "$CROSS" -j "$JOBS"

STAGE=$CROSS/package/$NAME
rm -rf "$STAGE"
mkdir -p "$STAGE" "$DIST"
cp "$CROSS/bin/quillstream.exe" "$CROSS/bin/quillstream-board.exe" "$STAGE/"
cp -r resources/. "$STAGE/"
# Windows Qt has no SVG plugin: the PNG renderings of the icons are what the program loads.
rm -rf "$STAGE/assets/ui/svg"

# Qt's plugins: the window system, the native style, the image formats of the icons, TLS for the
# update check (Schannel; the certificate-only backend is Qt's fallback).
for p in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll \
  imageformats/qgif.dll imageformats/qjpeg.dll tls/qschannelbackend.dll tls/qcertonlybackend.dll; do
  mkdir -p "$STAGE/$(dirname "$p")"
  cp "$QT/plugins/$p" "$STAGE/$p"
done

# Every DLL the program and the plugins import that is not Windows' own: Qt's from its bin
# folder, the compiler runtime from the mingw-w64 installation; followed until nothing is new.
runtime_dll() {
  local found
  found=$("$TRIPLET-g++-posix" -print-file-name="$1")
  if [ "$found" != "$1" ] && [ -f "$found" ]; then
    echo "$found"
  elif [ -f "/usr/$TRIPLET/lib/$1" ]; then
    echo "/usr/$TRIPLET/lib/$1"
  fi
}
queue=("$STAGE"/*.exe "$STAGE"/*/*.dll)
while [ ${#queue[@]} -gt 0 ]; do
  next=()
  for f in "${queue[@]}"; do
    while read -r dll; do
      [ -e "$STAGE/$dll" ] && continue
      if [ -f "$QT/bin/$dll" ]; then
        cp "$QT/bin/$dll" "$STAGE/"
      elif src=$(runtime_dll "$dll") && [ -n "$src" ]; then
        cp "$src" "$STAGE/"
      else
        continue # a system DLL
      fi
      next+=("$STAGE/$dll")
    done < <("$TRIPLET-objdump" -p "$f" | sed -n 's/^\s*DLL Name: //p')
  done
  queue=("${next[@]+"${next[@]}"}")
done

mkdir -p "$STAGE/translations"
cp "$QM" "$STAGE/translations/"
# Plugins and translations are looked up inside the program folder only.
printf '[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n' >"$STAGE/qt.conf"

# The licences of what ships: Qt (LGPL-3, with its bundled libraries listed in Debian's
# copyright file), the GCC runtime (GPL-3 with the runtime library exception), the mingw-w64
# runtime, nlohmann-json (MIT).
L=$STAGE/licenses
mkdir -p "$L"
cp /usr/share/common-licenses/LGPL-3 "$L/Qt-LGPL-3.txt"
cp /usr/share/common-licenses/GPL-3 "$L/GPL-3.txt"
cp /usr/share/doc/libqt6core6/copyright "$L/Qt-copyright.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$L/gcc-runtime-copyright.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$L/mingw-w64-copyright.txt"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$L/nlohmann-json-copyright.txt"

ZIP=$DIST/$NAME.zip
SETUP=$DIST/Quillstream-$VERSION-setup.exe
rm -f "$ZIP" "$SETUP"
python3 - "$CROSS/package" "$NAME" "$ZIP" <<'EOF'
import os, sys, zipfile
base, name, out = sys.argv[1:4]
with zipfile.ZipFile(out + ".tmp", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for folder, dirs, files in os.walk(os.path.join(base, name)):
        dirs.sort()
        for f in sorted(files):
            path = os.path.join(folder, f)
            z.write(path, os.path.relpath(path, base))
os.replace(out + ".tmp", out)
EOF

makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$VERSION" -DSTAGE="$STAGE" -DOUTFILE="$SETUP.tmp" \
  -DICON="$ROOT/resources/Q_크게채운_아이콘팩/Q_large_fill_max.ico" packaging/windows/quillstream.nsi
mv "$SETUP.tmp" "$SETUP"
echo "package_windows.sh: $ZIP ($(du -h "$ZIP" | cut -f1)), $SETUP ($(du -h "$SETUP" | cut -f1))"
