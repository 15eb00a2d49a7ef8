#!/usr/bin/env bash
# The X11 desktop when the program is stopped and when the keyboard layout changes, on a
# private Xvfb with the board emulator in --xtest mode and a window of the test that records
# every key it receives and from which device (as tests/scripts/x11_desktop_xvfb.sh).
# - SIGTSTP (Ctrl+Z in the program's terminal): the trigger grabs are let go before the process
#   stops, so a trigger press while it is stopped reaches the window natively and typing goes on
#   (with the grab in place the server would freeze the keyboard of the whole session until the
#   program answers). SIGCONT: the trigger works again, and the press made during the stop does
#   not run its macro late.
# - setxkbmap between two presses of the trigger "w": the grab follows the key that types "w"
#   in the new layout (the board types the macro, the window never sees "w"), and the key that
#   typed "w" before now types its new letter natively.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
unset QUILLSTREAM_DESKTOP # this script is about the global input
for tool in Xvfb xdotool xset setxkbmap; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
EMU=$BUILD/bin/quillstream-board-emulator
RECORDER=$BUILD/bin/test-tools/x_key_recorder
for program in "$BUILD/bin/quillstream" "$EMU"; do
  [ -x "$program" ] || fail "$program is not built"
done
if [ ! -x "$RECORDER" ]; then
  echo "SKIP: this build has no X11 development files (install libx11-dev, libxi-dev, libxtst-dev)"
  exit 77
fi

begin_app_script "$BUILD"
mkdir -p "$dir/data"
cat >"$dir/data/macros.json" <<'JSON'
{
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [{"id": "p1", "name": "기본", "mappings": {"f2": "m1", "w": "m2"}}],
  "macros": [
    {"name": "에이치", "id": "m1", "on_press": [{"action_type": "key_tap", "key": "h"}]},
    {"name": "엑스", "id": "m2", "on_press": [{"action_type": "key_tap", "key": "x"}]}
  ]
}
JSON

xvfb_pid=
start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM
xset r off
setxkbmap -layout us

"$EMU" --xtest --link "$dir/board" >"$dir/emulator.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "$dir/board" || { cat "$dir/emulator.log" >&2; fail "the emulator did not start"; }

"$RECORDER" 300 >"$dir/recorded" 2>"$dir/recorder.err" &
pids+=($!)
wait_for 10 grep -q '^ready' "$dir/recorded" || fail "the recorder window did not open"
window=$(sed -n 's/^ready //p' "$dir/recorded")

state=$dir/ui-state.json
QUILLSTREAM_UI_STATE_FILE=$state QUILLSTREAM_EXTRA_PORTS=$dir/board \
  "$dir/quillstream" --tray >"$dir/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
# A stopped program ends only once it continues: the clean-up at exit sends SIGCONT after SIGTERM.
trap 'kill -CONT $app_pid 2>/dev/null || true; end_app_script' EXIT
field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$state" 2>/dev/null; }
connected() { [ "$(field "s['device_status']")" = "연결됨" ]; }
wait_for 60 connected || { cat "$dir/app.log" >&2; fail "the program did not connect to the emulator"; }
wait_for 20 grep -q 'triggers grabbed' "$dir/app.log" ||
  { cat "$dir/app.log" >&2; fail "the program did not grab its triggers"; }
xdotool windowfocus --sync "$window"

lines_now() { wc -l <"$dir/recorded"; }
since() { tail -n +"$(($1 + 1))" "$dir/recorded" | tr '\n' ',' ; }
has_at_least() { [ "$(($(lines_now) - $1))" -ge "$2" ]; }
count() { grep -c "$1" "$dir/app.log" || true; }
BOARD="Quillstream board keyboard / Quillstream board XTEST keyboard"
CORE="Virtual core keyboard / Virtual core XTEST keyboard"
# expect_since N COUNT WANT WHAT: waits for COUNT new lines after line N, then a while longer
# for any line too many, and compares.
expect_since() {
  wait_for 15 has_at_least "$1" "$2" || true
  sleep 0.5
  local got
  got=$(since "$1")
  [ "$got" = "$3" ] || { cat "$dir/app.log" >&2; fail "$4: the window received \"$got\", expected \"$3\""; }
}
process_state() { awk '{print $3}' "/proc/$app_pid/stat" 2>/dev/null; }

# ---- SIGTSTP / SIGCONT
n=$(lines_now)
xdotool key F2
expect_since "$n" 2 "key press h $BOARD,key release h $BOARD," "F2 (trigger) before the stop"

kill -TSTP "$app_pid"
wait_for 20 bash -c "[ \"\$(awk '{print \$3}' /proc/$app_pid/stat)\" = T ]" ||
  { cat "$dir/app.log" >&2; fail "the program did not stop on SIGTSTP (state $(process_state))"; }
n=$(lines_now)
xdotool key F2 a
expect_since "$n" 4 "key press F2 $CORE,key release F2 $CORE,key press a $CORE,key release a $CORE," \
  "F2 and a while the program is stopped"
[ "$(process_state)" = T ] || fail "the program did not stay stopped (state $(process_state))"

grabbed_before=$(count 'continued: triggers grabbed again')
n=$(lines_now)
kill -CONT "$app_pid"
continued() { [ "$(count 'continued: triggers grabbed again')" -gt "$grabbed_before" ]; }
wait_for 20 continued || { cat "$dir/app.log" >&2; fail "the program did not grab its triggers again on SIGCONT"; }
xdotool key F2
# Exactly one "h": the F2 of the stop reached the window and does not run its macro now.
expect_since "$n" 2 "key press h $BOARD,key release h $BOARD," "F2 (trigger) after SIGCONT"

# ---- a layout switch between two presses of the trigger "w"
n=$(lines_now)
xdotool key w
expect_since "$n" 2 "key press x $BOARD,key release x $BOARD," "w (trigger) in the us layout"
old_w_key=$(xmodmap -pke 2>/dev/null | awk '$4 == "w" {print $2; exit}' || true)

changed_before=$(count 'keyboard map changed')
setxkbmap -layout fr
remapped() { [ "$(count 'keyboard map changed')" -gt "$changed_before" ]; }
wait_for 20 remapped || { cat "$dir/app.log" >&2; fail "the program did not notice the layout switch"; }
# "w" sits on another key in the French layout, and the key that typed "w" types "z".
n=$(lines_now)
xdotool key w
expect_since "$n" 2 "key press x $BOARD,key release x $BOARD," "w (trigger) after setxkbmap fr"
n=$(lines_now)
xdotool key z
expect_since "$n" 2 "key press z $CORE,key release z $CORE," \
  "z (the key that typed w before the switch${old_w_key:+, key code $old_w_key}) after setxkbmap fr"
echo "x11_stop_and_layout_xvfb: ok"
