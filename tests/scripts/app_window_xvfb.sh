#!/usr/bin/env bash
# The program on a real X server without a notification area: it shows its window, closing it
# ends the program (nothing could bring a hidden window back), and with "--tray" it shows nothing
# and keeps running. app_tray_xvfb.sh covers the desktop with a tray.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
command -v Xvfb >/dev/null || fail "Xvfb is not installed (scripts/setup.sh installs it)"

dir=$(stage_app "$BUILD")
tray_dir=$(stage_app "$BUILD")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$dir" "$tray_dir"
}
trap cleanup EXIT

xvfb_pid=
XVFB_SCREEN=1600x1200x24 start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM

visible_windows() { xdotool search --onlyvisible --name '^Quillstream' 2>/dev/null || true; }
window_shown() { [ -n "$(visible_windows)" ]; }
no_window_shown() { [ -z "$(visible_windows)" ]; }

"$dir/quillstream" >"$dir/app.log" 2>&1 &
pids+=($!)
app=$!
wait_for 30 window_shown || { cat "$dir/app.log"; fail "no visible Quillstream window"; }
win=$(visible_windows | head -n1)
geometry=$(xdotool getwindowgeometry "$win")
echo "$geometry" | grep -q "Geometry: 1360x868" || fail "unexpected window size: $geometry"

"$BUILD/bin/test-tools/x_close_window" "$win"
wait_for 10 no_window_shown || fail "the window did not close"
ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for 15 ended || fail "without a tray, closing the window did not end the program"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || { cat "$dir/app.log"; fail "the program ended with status $status"; }

"$tray_dir/quillstream" --tray >"$tray_dir/app.log" 2>&1 &
pids+=($!)
tray=$!
wait_for 20 test -e "$tray_dir/data/.VELDRAN.Quillstream.lock" || fail "--tray copy did not start"
sleep 2
kill -0 "$tray" || fail "the --tray copy ended"
no_window_shown || fail "the --tray copy showed a window"
echo "app_window_xvfb: ok"
