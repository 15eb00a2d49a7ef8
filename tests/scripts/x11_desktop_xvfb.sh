#!/usr/bin/env bash
# The program on an X11 desktop, end to end, on a private Xvfb: the program with a macro file and
# the board emulator in --xtest mode (a master keyboard of its own, as a real board is a second
# USB keyboard), and a small window of the test that records every key and button it receives
# and from which device. xdotool plays the user: the trigger F2 reaches the window only as the
# macro's text from the board's keyboard, never itself; an ordinary key reaches it once,
# natively; the Ctrl combination trigger Ctrl+F3 types its macro while Ctrl itself passes; the
# right button, a mouse trigger, is swallowed and its macro typed; a left click passes; Super+F2
# switches to the second profile (Super passes, F2 is swallowed) whose trigger F4 then types its
# macro. When the
# program ends, every grab is gone (F2 reaches the window again) and the board holds nothing.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
unset QUILLSTREAM_DESKTOP # this script is about the global input
for tool in Xvfb xdotool xset; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
EMU=$BUILD/bin/quillstream-board-emulator
RECORDER=$BUILD/bin/test-tools/x_key_recorder
STATE=$BUILD/bin/test-tools/x_input_state
for program in "$BUILD/bin/quillstream" "$EMU"; do
  [ -x "$program" ] || fail "$program is not built"
done
if [ ! -x "$RECORDER" ] || [ ! -x "$STATE" ]; then
  echo "SKIP: this build has no X11 development files (install libx11-dev, libxi-dev, libxtst-dev)"
  exit 77
fi

begin_app_script "$BUILD"
mkdir -p "$dir/data"
cat >"$dir/data/macros.json" <<'JSON'
{
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [{"id": "p1", "name": "기본",
                "mappings": {"f2": "m1", "f3": "m2", "mouse right": "m3"}},
               {"id": "p2", "name": "둘째", "mappings": {"f4": "m4"}}],
  "macros": [
    {"name": "인사", "id": "m1", "on_press": [{"action_type": "key_tap", "key": "h"},
                                             {"action_type": "key_tap", "key": "i"}]},
    {"name": "조합", "id": "m2", "trigger_modifier": "ctrl",
     "on_press": [{"action_type": "key_tap", "key": "x"}]},
    {"name": "오른쪽", "id": "m3", "on_press": [{"action_type": "key_tap", "key": "z"}]},
    {"name": "둘째", "id": "m4", "on_press": [{"action_type": "key_tap", "key": "y"}]}
  ]
}
JSON

xvfb_pid=
start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM
# Keys held across a check must not turn into auto-repeat.
xset r off

"$EMU" --xtest --link "$dir/board" --store "$dir/board-store.txt" >"$dir/emulator.log" 2>&1 &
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
field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$state" 2>/dev/null; }
connected() { [ "$(field "s['device_status']")" = "연결됨" ]; }
wait_for 60 connected || { cat "$dir/app.log" >&2; fail "the program did not connect to the emulator"; }
# F1 ... F12 with Super are the profile keys; F2 and F3, the triggers, are among them.
wait_for 20 grep -q 'triggers grabbed: 12 key(s), 1 mouse button(s)' "$dir/app.log" ||
  { cat "$dir/app.log" >&2; fail "the program did not grab its triggers"; }
grep -q 'global input through the X server' "$dir/app.log" || fail "the program did not pick the X11 desktop"

# The recorder's window has the focus for the whole run (the program runs in the tray).
xdotool windowfocus --sync "$window"

# since N: the recorded lines after line N, joined with commas.
lines_now() { wc -l <"$dir/recorded"; }
since() { tail -n +"$(($1 + 1))" "$dir/recorded" | tr '\n' ',' ; }
has_at_least() { [ "$(($(lines_now) - $1))" -ge "$2" ]; }
BOARD="Quillstream board keyboard / Quillstream board XTEST keyboard"
CORE="Virtual core keyboard / Virtual core XTEST keyboard"
POINTER="Virtual core pointer / Virtual core XTEST pointer"
# expect_since N COUNT WANT WHAT: waits for COUNT new lines after line N, then a while longer
# for any line too many, and compares.
expect_since() {
  wait_for 15 has_at_least "$1" "$2" || true
  sleep 0.5
  local got
  got=$(since "$1")
  [ "$got" = "$3" ] || { cat "$dir/app.log" >&2; cat "$dir/app.log" >&2; fail "$4: the window received \"$got\", expected \"$3\""; }
}

# The trigger: swallowed, its macro typed by the board's keyboard.
n=$(lines_now)
xdotool key F2
expect_since "$n" 4 "key press h $BOARD,key release h $BOARD,key press i $BOARD,key release i $BOARD," \
  "F2 (trigger)"

# An ordinary key: once, natively, from the user's keyboard.
n=$(lines_now)
xdotool key a
expect_since "$n" 2 "key press a $CORE,key release a $CORE," "an ordinary key"

# The Ctrl combination: Ctrl passes natively, F3 is swallowed, the board types the macro.
n=$(lines_now)
xdotool keydown ctrl
sleep 0.1
xdotool key F3
# Ctrl is let go once the macro is typed, however long a loaded machine takes.
wait_for 15 grep -q "key release x $BOARD" "$dir/recorded" || true
xdotool keyup ctrl
expect_since "$n" 4 "key press Control_L $CORE,key press x $BOARD,key release x $BOARD,key release Control_L $CORE," \
  "Ctrl+F3 (combination trigger)"

# F2 while Ctrl is held is no trigger: the press is handed back to the window.
n=$(lines_now)
xdotool keydown ctrl
sleep 0.1
xdotool key F2
sleep 0.3
xdotool keyup ctrl
expect_since "$n" 4 "key press Control_L $CORE,key press F2 $CORE,key release F2 $CORE,key release Control_L $CORE," \
  "Ctrl+F2 (no trigger)"

# The right button over the window: swallowed both ways, its macro typed.
xdotool mousemove --sync 250 200
n=$(lines_now)
xdotool click 3
expect_since "$n" 2 "key press z $BOARD,key release z $BOARD," "the right button (mouse trigger)"

# The left button is no trigger: it reaches the window untouched.
n=$(lines_now)
xdotool click 1
expect_since "$n" 2 "button press 1 $POINTER,button release 1 $POINTER," "the left button"

# Super+F2, a profile key: Super reaches the window natively, F2 never does, and the second
# profile's trigger F4 types its macro once the switch has armed it.
n=$(lines_now)
xdotool keydown super
sleep 0.1
xdotool key F2
sleep 0.3
xdotool keyup super
expect_since "$n" 2 "key press Super_L $CORE,key release Super_L $CORE," "Super+F2 (profile key)"
trace=$dir/data/logs/profile_hotkey_trace.log
wait_for 15 grep -q "set_macros count=1 armed=f4" "$trace" ||
  fail "Super+F2 did not arm the second profile: $(grep set_macros "$trace" | tail -n 2)"
n=$(lines_now)
xdotool key F4
expect_since "$n" 2 "key press y $BOARD,key release y $BOARD," "F4 (the second profile's trigger)"

# The end: an orderly exit lets go of every grab, and the board holds nothing.
kill -TERM "$app_pid"
wait_for 20 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "the program did not end on SIGTERM"
n=$(lines_now)
xdotool key F2
expect_since "$n" 2 "key press F2 $CORE,key release F2 $CORE," "F2 after the program ended"
n=$(lines_now)
xdotool click 3
expect_since "$n" 2 "button press 3 $POINTER,button release 3 $POINTER," "the right button after the program ended"
held=$("$STATE")
grep -qx 'keys: *' <<<"$held" || fail "the board still holds keys: $held"
grep -qx 'core keys: *' <<<"$held" || fail "the core keyboard still holds keys: $held"
grep -qx 'buttons: *' <<<"$held" || fail "buttons are still held: $held"
echo "x11_desktop_xvfb: ok"
