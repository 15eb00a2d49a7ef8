#!/usr/bin/env bash
# Builds Quillstream and runs it. When no board is plugged in, a board emulator is started first
# and stands in for the board until the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh
BUILD=${QS_BUILD_DIR:-$ROOT/build}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target quillstream quillstream-board-emulator quillstream-board

emulator_pid=""
app_pid=""
cleanup() {
  for p in $app_pid $emulator_pid; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! ls /dev/ttyACM* >/dev/null 2>&1; then
  link="${XDG_RUNTIME_DIR:-/tmp}/quillstream-emulated-board"
  xtest=()
  # On an X11 desktop the emulator types into the focused window as a second keyboard would,
  # which the program's X11 desktop needs to do its job; a build without XTest types nowhere.
  if [ -n "${DISPLAY:-}" ] && [ "${XDG_SESSION_TYPE:-}" != wayland ] &&
     ! DISPLAY= "$BUILD/bin/quillstream-board-emulator" --xtest 2>&1 | grep -q "no XTest support"; then
    xtest=(--xtest)
  fi
  "$BUILD/bin/quillstream-board-emulator" --link "$link" --store "$BUILD/bin/data/emulated_board_store.txt" "${xtest[@]}" &
  emulator_pid=$!
  # The program lists this port after the system's own and finds the board on it through the
  # identify handshake, as it would a board it does not know by its USB ids.
  export QUILLSTREAM_EXTRA_PORTS="$link${QUILLSTREAM_EXTRA_PORTS:+:$QUILLSTREAM_EXTRA_PORTS}"
  echo "run: no board plugged in; board emulator on $link${xtest:+ typing into $DISPLAY}"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display; running without a visible window (QT_QPA_PLATFORM=offscreen)"
  export QT_QPA_PLATFORM=offscreen
fi

"$BUILD/bin/quillstream" "$@" &
app_pid=$!
wait "$app_pid"
