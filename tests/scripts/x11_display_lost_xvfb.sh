#!/usr/bin/env bash
# The X server dies under the program while a toggle macro's board loop runs: the program must
# end on its own, without a crash (a signal) and with a non-zero status, and the board must hear
# "RSTOP" or "RA" after the server went: a board obeys its last loop until told otherwise, and
# the emulator, like a board, keeps looping on a port nobody writes to any more. The emulator
# runs without --xtest here (it needs no X server, so it outlives the killed one) and logs every
# line it carries out and every key it types.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
unset QUILLSTREAM_DESKTOP # this script is about the global input
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
EMU=$BUILD/bin/quillstream-board-emulator
for program in "$BUILD/bin/quillstream" "$EMU"; do
  [ -x "$program" ] || fail "$program is not built"
done
if [ ! -x "$BUILD/bin/test-tools/x_key_recorder" ]; then
  echo "SKIP: this build has no X11 development files (install libx11-dev, libxi-dev, libxtst-dev)"
  exit 77
fi

begin_app_script "$BUILD"
mkdir -p "$dir/data"
cat >"$dir/data/macros.json" <<'JSON'
{
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [{"id": "p1", "name": "기본", "mappings": {"f6": "m1"}}],
  "macros": [
    {"name": "연타", "id": "m1", "macro_type": "toggle",
     "while_held": [{"action_type": "key_tap", "key": "a"},
                    {"action_type": "delay", "ms": 200}]}
  ]
}
JSON

xvfb_pid=
start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM

"$EMU" --log --hid --link "$dir/board" >"$dir/emulator.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "$dir/board" || { cat "$dir/emulator.log" >&2; fail "the emulator did not start"; }

state=$dir/ui-state.json
QUILLSTREAM_UI_STATE_FILE=$state QUILLSTREAM_EXTRA_PORTS=$dir/board \
  "$dir/quillstream" --tray >"$dir/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$state" 2>/dev/null; }
connected() { [ "$(field "s['device_status']")" = "연결됨" ]; }
wait_for 60 connected || { cat "$dir/app.log" >&2; fail "the program did not connect to the emulator"; }
wait_for 20 grep -q 'triggers grabbed' "$dir/app.log" ||
  { cat "$dir/app.log" >&2; fail "the program did not grab its trigger"; }

# The toggle starts the board's loop; two typed cycles show that it runs.
xdotool key F6
loop_cycles() { [ "$(grep -c 'key down a' "$dir/emulator.log")" -ge 2 ]; }
wait_for 20 loop_cycles ||
  { cat "$dir/app.log" "$dir/emulator.log" >&2; fail "the toggle's loop did not run on the board"; }

before=$(wc -l <"$dir/emulator.log")
kill -KILL "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
wait_for 30 bash -c "! kill -0 $app_pid 2>/dev/null" ||
  { cat "$dir/app.log" >&2; fail "the program kept running without its X server"; }
status=0
wait "$app_pid" || status=$?
if [ "$status" -ge 128 ]; then
  cat "$dir/app.log" >&2
  fail "the program crashed when its X server went away (status $status, signal $((status - 128)))"
fi
[ "$status" -ne 0 ] || fail "the program ended with status 0 without its X server"

# The board's loop is still going (the emulator is a board on a closed port): what matters is
# that the program told it to stop before it went.
after=$(tail -n +"$((before + 1))" "$dir/emulator.log")
grep -Eq '^ *[0-9.]+ (RSTOP|RA)( |$)' <<<"$after" || {
  cat "$dir/app.log" >&2
  fail "the board heard neither RSTOP nor RA after the X server went away (status $status): $(tail -n 5 <<<"$after" | tr '\n' ',')"
}
grep -q 'the X server went away' "$dir/app.log" ||
  { cat "$dir/app.log" >&2; fail "the program did not say why it ended"; }
echo "x11_display_lost_xvfb: ok (status $status)"
