#!/usr/bin/env bash
# Profiles that follow the program in front, on the X11 desktop with the program itself: two
# recorder windows of different programs (recorder_a, recorder_b), each linked to a profile in
# the macro file. Focusing one brings its profile (the window's profile box shows it, the log says
# so) and F2 types that profile's macro into it through the board emulator. Without a window
# manager the input focus is the window in front.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
unset QUILLSTREAM_DESKTOP # this script is about the global input
for tool in Xvfb xdotool xset; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
EMU=$BUILD/bin/quillstream-board-emulator
RECORDER=$BUILD/bin/test-tools/x_key_recorder
for program in "$BUILD/bin/quillstream" "$EMU"; do
  [ -x "$program" ] || fail "$program is not built"
done
[ -x "$RECORDER" ] || { echo "SKIP: this build has no X11 development files"; exit 77; }

begin_app_script "$BUILD"
mkdir -p "$dir/data"
cat >"$dir/data/macros.json" <<'JSON'
{
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [{"id": "p1", "name": "에이", "mappings": {"f2": "m1"}, "apps": ["recorder_a"]},
               {"id": "p2", "name": "비", "mappings": {"f2": "m2"}, "apps": ["RECORDER_B"]}],
  "macros": [
    {"name": "에이", "id": "m1", "on_press": [{"action_type": "key_tap", "key": "h"}]},
    {"name": "비", "id": "m2", "on_press": [{"action_type": "key_tap", "key": "y"}]}
  ]
}
JSON
# Two programs: the process name is the executable's file name.
cp "$RECORDER" "$dir/recorder_a"
cp "$RECORDER" "$dir/recorder_b"

xvfb_pid=
start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM
xset r off

"$EMU" --xtest --link "$dir/board" --store "$dir/board-store.txt" >"$dir/emulator.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "$dir/board" || { cat "$dir/emulator.log" >&2; fail "the emulator did not start"; }

for name in a b; do
  "$dir/recorder_$name" 300 >"$dir/recorded_$name" 2>"$dir/recorder_$name.err" &
  pids+=($!)
  wait_for 10 grep -q '^ready' "$dir/recorded_$name" || fail "recorder $name did not open"
done
window_a=$(sed -n 's/^ready //p' "$dir/recorded_a")
window_b=$(sed -n 's/^ready //p' "$dir/recorded_b")

state=$dir/ui-state.json
QUILLSTREAM_UI_STATE_FILE=$state QUILLSTREAM_EXTRA_PORTS=$dir/board \
  "$dir/quillstream" --tray >"$dir/app.log" 2>&1 &
pids+=($!)
field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$state" 2>/dev/null; }
connected() { [ "$(field "s['device_status']")" = "연결됨" ]; }
wait_for 60 connected || { cat "$dir/app.log" >&2; fail "the program did not connect to the emulator"; }
grep -q 'global input through the X server' "$dir/app.log" || fail "the program did not pick the X11 desktop"
shows_profile() { [[ "$(field "s['profile']")" == *"$1" ]]; }

BOARD="Quillstream board keyboard / Quillstream board XTEST keyboard"
# typed_since LETTER N FILE: the board's release of LETTER is in FILE after its first N lines (read
# afresh on every call, so a late key is still seen).
typed_since() { tail -n +"$(($2 + 1))" "$3" | grep -q "key release $1 $BOARD"; }
# bring NAME WINDOW PROFILE LETTER: focus the window, wait for its profile, F2 types LETTER there.
bring() {
  local name=$1 window=$2 profile=$3 letter=$4 file=$dir/recorded_$1 n
  xdotool windowfocus --sync "$window"
  wait_for 15 shows_profile "$profile" || { cat "$dir/app.log" >&2; fail "recorder $name in front: the profile box shows \"$(field "s['profile']")\", not $profile"; }
  sleep 0.3
  n=$(wc -l <"$file")
  xdotool key F2
  wait_for 15 typed_since "$letter" "$n" "$file" ||
    { cat "$dir/app.log" >&2; tail -5 "$file" >&2; fail "F2 in recorder $name did not type $letter"; }
}
bring b "$window_b" "비" y
bring a "$window_a" "에이" h
bring b "$window_b" "비" y

# Automatic switches are not saved: the file keeps the profile chosen by hand.
python3 - "$dir/data/macros.json" <<'EOF' || fail "an automatic switch was saved"
import json, sys
assert json.load(open(sys.argv[1]))["active_profile_id"] == "p1"
EOF
echo "PASS: each recorder brought its own profile and F2 typed that profile's macro into it"
