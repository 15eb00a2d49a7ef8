#!/usr/bin/env bash
# Builds everything and runs every test: the native build with its unit, integration and
# scripted tests, the format check, and the mingw-w64 cross build and package of the Windows
# program (with its install under Wine among the scripted tests).
# Usage: scripts/test.sh            (from anywhere; build folders live in the repo root)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh

JOBS=${QS_JOBS:-$(nproc)}
BUILD=${QS_BUILD_DIR:-$ROOT/build}
CROSS=${QS_CROSS_BUILD_DIR:-$ROOT/build-mingw}
export QS_CROSS_BUILD_DIR=$CROSS # the Wine test runs the probe program of the cross build
TSAN=${QS_TSAN_BUILD_DIR:-$ROOT/build-tsan}

echo "== format check"
bash scripts/check_format.sh

echo "== layering check"
python3 scripts/check_layering.py

echo "== native build ($BUILD)"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQS_WERROR=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS"

# The whole program for Windows against the Windows Qt (scripts/windows_qt.sh: its cache, or the
# archive named in QS_WINDOWS_QT_ARCHIVE), packaged into dist/ for the Wine install test. Without
# that Qt a newcomer's run builds the Qt-free layers and the Wine probe only; CI never goes green
# without the Windows program.
echo "== Windows cross build and package ($CROSS)"
qt_status=0
WINDOWS_QT=$(bash scripts/windows_qt.sh prefix) || qt_status=$?
if [ "$qt_status" -eq 0 ]; then
  QS_WINDOWS_QT_DIR=$WINDOWS_QT QS_JOBS=$JOBS bash scripts/package_windows.sh
elif [ "$qt_status" -eq 3 ] && [ "${CI:-}" != "true" ]; then
  if [ -f "$CROSS/CMakeCache.txt" ] && ! grep -qxF \
    "CMAKE_TOOLCHAIN_FILE:FILEPATH=$ROOT/cmake/toolchain-mingw-w64.cmake" "$CROSS/CMakeCache.txt"; then
    rm -rf "$CROSS/CMakeCache.txt" "$CROSS/CMakeFiles" # configured for another toolchain
  fi
  cmake -S "$ROOT" -B "$CROSS" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw-w64.cmake" -DQS_CORE_ONLY=ON -DQS_WERROR=ON >/dev/null
  cmake --build "$CROSS" -j "$JOBS"
else
  if [ "$qt_status" -eq 3 ]; then
    echo "test.sh: CI needs the Windows Qt: set QS_WINDOWS_QT_ARCHIVE or fill scripts/windows_qt.sh's cache" >&2
  fi
  exit 1
fi

# The engine's runner, timer and hook-facing threads share state under several locks; its tests
# and the input scenarios (hook threads, runners and the board on one simulated desktop) also run
# under ThreadSanitizer (QS_SKIP_TSAN=1 skips this step for a quick local run).
if [ "${QS_SKIP_TSAN:-0}" != "1" ]; then
  echo "== engine and input tests under ThreadSanitizer ($TSAN)"
  cmake -S "$ROOT" -B "$TSAN" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQS_TSAN=ON -DQS_BUILD_BENCH=OFF >/dev/null
  cmake --build "$TSAN" -j "$JOBS" --target qs_engine_tests qs_input_tests
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$TSAN/tests/qs_engine_tests" --gtest_brief=1
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$TSAN/tests/qs_input_tests" --gtest_brief=1
fi

# A minute of seeded random input through the whole input path (simulated desktop, hooks,
# engine, board emulator): no stuck key, nothing lost, no thread left after a stop. Calm: the
# user's own keys stay clear of the board's output while the classic echo recognition takes a
# user's key for the board's echo. Hook time-outs are reported here, not gating.
echo "== seeded soak (60 s)"
nice "$BUILD/bin/quillstream-sim" --soak 60 --seed 20261217 --calm
# The same at the program's real speed, with two busy threads beside it as a game keeps every
# core busy (the board emulator, a microcontroller of its own, is raised above them).
echo "== seeded soak at real speed under load (40 s)"
nice "$BUILD/bin/quillstream-sim" --soak 40 --seed 20261218 --calm --clock-rate 1.0 --load 2

echo "== tests"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" --timeout 600

