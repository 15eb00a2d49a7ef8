#!/usr/bin/env bash
# The window and the board emulator as scripts/run.sh starts it (a link named in
# QUILLSTREAM_EXTRA_PORTS, a store file), on a private Xvfb: the title becomes
# "Quillstream - Corvid" and the status "연결됨" without user action (the scan also tries the
# system's own ports, whose identify time-outs count in the time this reports); stopping the
# emulator brings back "Quillstream" and "장치없음"; starting it again on the same link reconnects.
# Screenshots of both states are left in BUILD/ui-screenshots.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
require_tools Xvfb xdotool import convert python3
EMU=$BUILD/bin/quillstream-board-emulator
[ -x "$EMU" ] || fail "$EMU is not built"

shots=$BUILD/ui-screenshots
mkdir -p "$shots"
dir=$(stage_app "$BUILD")
pids=()
emu_pid=
cleanup() {
  [ -n "$emu_pid" ] && kill "$emu_pid" 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}" $emu_pid; do wait "$p" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

mkdir -p "$dir/data"
cat >"$dir/data/macros.json" <<'JSON'
{
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [{"id": "p1", "name": "기본", "mappings": {"f1": "m1"}}],
  "macros": [{"name": "인사", "id": "m1", "on_press": [{"action_type": "key_tap", "key": "h"}]}]
}
JSON

start_emulator() {
  "$EMU" --link "$dir/board" --store "$dir/board-store.txt" >>"$dir/emulator.log" 2>&1 &
  emu_pid=$!
  wait_for 10 test -e "$dir/board" || { cat "$dir/emulator.log"; fail "the emulator did not start"; }
}
start_emulator

xvfb_pid=
XVFB_SCREEN=1600x1200x24 start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM

state=$dir/ui-state.json
start_ns=$(date +%s%N)
QUILLSTREAM_UI_STATE_FILE=$state QUILLSTREAM_EXTRA_PORTS=$dir/board \
  "$dir/quillstream" >"$dir/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$state" 2>/dev/null; }
shows() { [ "$(field "s['title']")" = "$1" ] && [ "$(field "s['device_status']")" = "$2" ]; }
elapsed_ms() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
system_ports=$(ls /dev/ttyS* /dev/ttyACM* /dev/ttyUSB* 2>/dev/null | wc -l || true)

wait_for 60 shows "Quillstream - Corvid" "연결됨" ||
  { cat "$dir/app.log"; fail "not connected: title '$(field "s['title']")', status '$(field "s['device_status']")'"; }
echo "connected $(elapsed_ms "$start_ns") ms after the start ($system_ports system serial ports scanned first; state polled every 0.15 s)"
win=$(xdotool search --onlyvisible --name '^Quillstream' | head -n1)
[ -n "$win" ] || fail "no visible Quillstream window"
[ "$(xdotool getwindowname "$win")" = "Quillstream - Corvid" ] || fail "the X window title is not the device title"
sleep 0.3
import -window "$win" "$shots/device_connected.png"
read -r lx ly lw lh < <(field "' '.join(map(str, s['widgets']['deviceStatus']))")
read -r wx wy _ _ < <(field "' '.join(map(str, s['window']))")
convert "$shots/device_connected.png" -crop "360x90+0+0" +repage -scale 200% "$shots/device_connected_status.png"

# The status text is drawn in the theme's success colour while connected.
colour_count() { # FILE COLOUR: pixels of that colour inside the status label
  convert "$1" -crop "${lw}x${lh}+$((lx - wx))+$((ly - wy))" +repage -depth 8 txt:- | grep -ci "$2" || true
}
success=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['colors']['success'])" "$dir/assets/ui/ui_theme.json" 2>/dev/null || echo "")
if [ -n "$success" ]; then
  [ "$(colour_count "$shots/device_connected.png" "$success")" -gt 0 ] || fail "the status text is not drawn in $success"
fi

# Pulling the board: the next tick shows it gone.
kill "$emu_pid"; wait "$emu_pid" 2>/dev/null || true; emu_pid=
gone_ns=$(date +%s%N)
wait_for 15 shows "Quillstream" "장치없음" || fail "still shown connected after the emulator ended"
echo "disconnection shown $(elapsed_ms "$gone_ns") ms after the emulator ended"
sleep 0.3
import -window "$win" "$shots/device_disconnected.png"
convert "$shots/device_disconnected.png" -crop "360x90+0+0" +repage -scale 200% "$shots/device_disconnected_status.png"

# The same board on the same link again.
again_ns=$(date +%s%N)
start_emulator
wait_for 60 shows "Quillstream - Corvid" "연결됨" || { cat "$dir/app.log"; fail "no reconnection"; }
echo "reconnected $(elapsed_ms "$again_ns") ms after the emulator restarted"
kill -0 "$app_pid" || fail "the program ended"
echo "ui_device_xvfb: ok (screenshots in $shots)"
