#!/usr/bin/env bash
# The settings dialog on a real X server, opened with the window's settings button as a user
# would: without a board it has no device card; with a Corvid (the emulator, kind "R") it shows
# the card with its three storage buttons. Screenshots of both go to
# $BUILD/ui-screenshots/settings_*.png for a person to look at.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
EMU=$BUILD/bin/quillstream-board-emulator
[ -x "$EMU" ] || fail "build the board emulator first"
shots=$BUILD/ui-screenshots
mkdir -p "$shots"

pids=()
dirs=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  for d in "${dirs[@]}"; do rm -rf "$d"; done
}
trap cleanup EXIT

xvfb_pid=
tmp_log=$(mktemp /tmp/qs-xvfb-XXXXXX.log)
XVFB_SCREEN=1600x1200x24 start_xvfb "$tmp_log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM

# run_case NAME WITH_BOARD: starts the program, opens the settings, checks and photographs them.
run_case() {
  local name=$1 with_board=$2 dir state app
  dir=$(stage_app "$BUILD")
  dirs+=("$dir")
  if [ "$with_board" = yes ]; then
    "$EMU" --link "$dir/board" --kind R >"$dir/emulator.log" 2>&1 &
    pids+=($!)
    wait_for 10 test -e "$dir/board" || fail "the emulator did not start"
  fi
  state=$dir/ui-state.json
  QUILLSTREAM_UI_STATE_FILE=$state QUILLSTREAM_EXTRA_PORTS=$dir/board \
    QUILLSTREAM_TASK_RECORD_DIR=$dir/tasks "$dir/quillstream" >"$dir/app.log" 2>&1 &
  app=$!
  pids+=("$app")
  field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$state" 2>/dev/null; }
  has_widget() { [ "$(field "'$1' in s['widgets']")" = "True" ]; }
  shows_status() { [ "$(field "s['device_status']")" = "$1" ]; }
  if [ "$with_board" = yes ]; then
    wait_for 60 shows_status "연결됨" || { cat "$dir/app.log"; fail "$name: the board did not connect"; }
  else
    wait_for 30 has_widget settingsButton || fail "$name: no settings button"
  fi
  sleep 0.5
  read -r bx by bw bh < <(field "' '.join(map(str, s['widgets']['settingsButton']))")
  xdotool mousemove $((bx + bw / 2)) $((by + bh / 2)) click 1
  wait_for 10 has_widget settingsTitle || { cat "$dir/app.log"; fail "$name: the settings did not open"; }
  local dialog
  dialog=$(xdotool search --onlyvisible --name '^설정$' | head -n1)
  [ -n "$dialog" ] || fail "$name: no window titled 설정"
  if [ "$with_board" = yes ]; then
    wait_for 5 has_widget dangerAction || fail "$name: the Corvid's device card is missing"
  else
    has_widget dangerAction && fail "$name: a device card without a board"
  fi
  sleep 0.5 # let the switches finish sliding
  import -window "$dialog" "$shots/settings_$name.png"
  read -r _ _ dw dh < <(field "' '.join(map(str, s['widgets']['settingsTitle']))")
  local size
  size=$(xdotool getwindowgeometry "$dialog" | awk '/Geometry:/ {print $2}')
  [ "${size%x*}" -ge 470 ] || fail "$name: the dialog is narrower than 470 px ($size)"
  echo "settings $name: $size, screenshot $shots/settings_$name.png"
  kill -TERM "$app"
  local ended_ok=0
  for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || { ended_ok=1; break; }; sleep 0.1; done
  [ "$ended_ok" = 1 ] || fail "$name: the program did not end on SIGTERM"
}

run_case no_board no
run_case corvid yes
echo "settings_dialog_xvfb: ok"
