#!/usr/bin/env bash
# The program on a desktop with a notification area (trayer on a private Xvfb) and a board (the
# emulator): the tray icon appears, closing the window leaves the process and the icon, and
# SIGTERM ends the program the orderly way: the board is released (the emulator sees "RA") and a
# save that failed earlier is written. The start by hand also registers the autostart task with
# the stand-in of schtasks, which keeps what it registered in a folder of the test's own.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
for tool in Xvfb xdotool xwininfo trayer; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
EMU=$BUILD/bin/quillstream-board-emulator
BOARD_CLI=$BUILD/bin/quillstream-board
[ -x "$EMU" ] && [ -x "$BOARD_CLI" ] || fail "build the board emulator and quillstream-board first"
ROOT=$(cd "$(dirname "$0")/../.." && pwd)

begin_app_script "$BUILD"

# A board that holds a configuration, and a PC without one: the program restores the board's on
# connection, but its save fails (the atomic write's temporary name is taken by a folder) and
# stays pending.
"$EMU" --link "$dir/board" --store "$dir/board-store.txt" --log >"$dir/emulator.log" 2>&1 &
emu_pid=$!
pids+=("$emu_pid")
wait_for 10 test -e "$dir/board" || { cat "$dir/emulator.log"; fail "the emulator did not start"; }
"$BOARD_CLI" --port "$dir/board" config put "$ROOT/examples/macros.json" >/dev/null ||
  fail "could not store a configuration on the board"
mkdir -p "$dir/data/macros.json.tmp"

xvfb_pid=
XVFB_SCREEN=1600x1200x24 start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM
trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
  >"$dir/trayer.log" 2>&1 &
pids+=($!)
sleep 1

state=$dir/ui-state.json
QUILLSTREAM_UI_STATE_FILE=$state QUILLSTREAM_EXTRA_PORTS=$dir/board \
  QUILLSTREAM_TASK_RECORD_DIR=$dir/tasks "$dir/quillstream" >"$dir/app.log" 2>&1 &
app=$!
pids+=("$app")
trace=$dir/data/logs/profile_hotkey_trace.log

field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$state" 2>/dev/null; }
connected() { [ "$(field "s['device_status']")" = "연결됨" ]; }
wait_for 60 connected || { cat "$dir/app.log"; fail "the board did not connect"; }

# The icon: a window of the program that trayer has taken in (its parent is not the root).
root_id=$(xwininfo -root | awk '/Window id:/ {print $4}')
tray_icons() {
  local w parent
  for w in $(xdotool search --class quillstream 2>/dev/null); do
    parent=$(xwininfo -id "$w" -children 2>/dev/null | awk '/Parent window id:/ {print $4}')
    [ -n "$parent" ] && [ "$(printf '%d' "$parent")" != "$(printf '%d' "$root_id")" ] && echo "$w"
  done
}
icon_docked() { [ -n "$(tray_icons)" ]; }
wait_for 20 icon_docked || { xwininfo -root -tree >"$dir/tree.txt"; cat "$dir/app.log"; fail "no tray icon in the notification area"; }
wait_for 10 grep -q "tray_icon_ready" "$trace" || fail "the trace has no tray_icon_ready"
echo "tray icon window(s) docked in the notification area: $(tray_icons | tr '\n' ' ')"

# The restore from the board could not be saved: the file is still missing.
wait_for 20 grep -q "PC 설정이 없어\|storage_device\|device_connected" "$trace" || true
sleep 1
[ ! -s "$dir/data/macros.json" ] || fail "the save was expected to fail while blocked"

visible_windows() { xdotool search --onlyvisible --name '^Quillstream' 2>/dev/null || true; }
window_shown() { [ -n "$(visible_windows)" ]; }
no_window_shown() { [ -z "$(visible_windows)" ]; }
wait_for 20 window_shown || fail "no visible window"
"$BUILD/bin/test-tools/x_close_window" "$(visible_windows | head -n1)"
wait_for 10 no_window_shown || fail "the window did not close"
sleep 1
kill -0 "$app" 2>/dev/null || fail "closing the window ended the program"
icon_docked || fail "the tray icon went away with the window"
grep -q "window_close_to_tray" "$trace" || fail "the close was not the tray's"

# The start by hand registered the autostart task for this program.
wait_for 10 test -e "$dir/tasks/Quillstream_Auto_Start.xml" || fail "no autostart task was registered"
iconv -f UTF-16 -t UTF-8 "$dir/tasks/Quillstream_Auto_Start.xml" | grep -q "<Command>$dir/quillstream</Command>" ||
  fail "the task does not name this program"

# SIGTERM: the same exit as the tray's, the board released and the pending save written.
rmdir "$dir/data/macros.json.tmp"
lines_before=$(wc -l <"$dir/emulator.log")
kill -TERM "$app"
ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for 20 ended || fail "SIGTERM did not end the program"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || { cat "$dir/app.log"; fail "the program ended with status $status"; }
tail -n +"$((lines_before + 1))" "$dir/emulator.log" | grep -qE '(^|[^A-Z])RA($|[^A-Z])' ||
  { tail -n 20 "$dir/emulator.log"; fail "the board saw no release-all at the end"; }
grep -q '"인사"' "$dir/data/macros.json" || fail "the pending save was not written"
echo "after SIGTERM: $(grep -c . "$dir/data/macros.json") lines in data/macros.json; the board's last lines:"
tail -n 8 "$dir/emulator.log"
grep -q "application_shutdown reason=close" "$trace" || fail "the shutdown did not run"
grep -q "termination_request source=SIGTERM" "$trace" || fail "SIGTERM was not seen as a request"
echo "app_tray_xvfb: ok"
