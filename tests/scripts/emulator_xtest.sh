#!/usr/bin/env bash
# The board emulator with --xtest on a real X server: what the board is told to press, click,
# turn and move arrives in the server as input (held keys and buttons, wheel clicks, relative
# pointer motion), "RA" and stopping the emulator leave nothing held, and key names without a US
# key are skipped and reported once when the emulator stops. Keys come from a master keyboard of
# the emulator's own ("Quillstream board keyboard", a second keyboard beside the core one, as a
# real board is a second USB keyboard): a key the user holds and the same key on the board are
# separate presses, the board's keys go where the core keyboard's focus is, and the device goes
# away with the emulator, also after an emulator that was killed.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done

EMU=$BUILD/bin/quillstream-board-emulator
CLI=$BUILD/bin/quillstream-board
STATE=$BUILD/bin/test-tools/x_input_state
[ -x "$EMU" ] || fail "$EMU is not built"
[ -x "$CLI" ] || fail "$CLI is not built"

# A build without the X development files has no XTEST output; that is a build choice, not a fault.
set +e
probe=$(DISPLAY= "$EMU" --xtest 2>&1)
status=$?
set -e
if [ "$status" -eq 2 ] && [[ "$probe" == *"this build has no XTest support"* ]]; then
  echo "SKIP: this emulator build has no XTest support (install libxtst-dev and libxi-dev, rebuild)"
  exit 77
fi
[ "$status" -eq 1 ] || fail "--xtest without any display: exit $status, expected 1 ($probe)"
[[ "$probe" == *"DISPLAY is not set"* ]] || fail "--xtest without any display gave no reason: $probe"
[ -x "$STATE" ] || fail "$STATE is not built"

tmp=$(mktemp -d /tmp/qs-xtest-XXXXXX)
xvfb_pid=
emu_pid=
watch_pid=
stale_pid=
cleanup() {
  for p in $watch_pid $stale_pid $emu_pid $xvfb_pid; do kill "$p" 2>/dev/null || true; done
  for p in $watch_pid $stale_pid $emu_pid $xvfb_pid; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

start_xvfb "$tmp/xvfb.log" "$STATE"

# Relative motion must arrive unscaled (the board's own acceleration is the PC's business), and
# keys held across a check must not turn into auto-repeat (this reaches the core keyboard only;
# the watchers below leave the board keyboard's repeats out).
xset m 1 1
xset r off

field() { "$STATE" | sed -n "s/^$1: *//p"; }
expect() { # expect FIELD VALUE WHAT
  local got
  got=$(field "$1")
  [ "$got" = "$2" ] || fail "$3: $1 \"$got\", expected \"$2\""
}
# expect_keys BOARD CORE WHAT: keys held on the board keyboard and on the core keyboard, read in
# one go.
expect_keys() {
  local state board core
  state=$("$STATE")
  board=$(sed -n 's/^keys: *//p' <<<"$state")
  core=$(sed -n 's/^core keys: *//p' <<<"$state")
  [ "$board" = "$1" ] && [ "$core" = "$2" ] ||
    fail "$3: board keys \"$board\", core keys \"$core\", expected \"$1\" and \"$2\""
}
# watch_lines FILE WANT WHAT [sorted]: waits for the watcher in the background to end, then
# compares its lines after "ready" (sorted if asked: for events whose order is not promised),
# joined with commas.
watch_lines() {
  wait "$watch_pid" || fail "$3: events missing: $(tr '\n' ',' <"$1")"
  watch_pid=
  local events
  if [ "${4:-}" = sorted ]; then
    events=$(grep -v ready "$1" | sort | tr '\n' ',')
  else
    events=$(grep -v ready "$1" | tr '\n' ',')
  fi
  [ "$events" = "$2" ] || fail "$3: events \"$events\", expected \"$2\""
}

expect board "none" "before any emulator ran"

set +e
bad=$("$EMU" --xtest=unix:65000 2>&1)
status=$?
set -e
[ "$status" -eq 1 ] || fail "--xtest on a display that is not there: exit $status, expected 1"
[[ "$bad" == *"cannot open X display \"unix:65000\""* ]] || fail "no reason given: $bad"

# An emulator killed while it holds a key leaves its device behind, key held; the next one
# must replace it rather than add a second board keyboard.
"$EMU" --xtest --link "$tmp/stale" >/dev/null 2>"$tmp/stale.err" &
stale_pid=$!
wait_for 10 test -e "$tmp/stale" || { cat "$tmp/stale.err" >&2; fail "the first emulator did not start"; }
[[ "$(field board)" =~ ^[0-9]+$ ]] || fail "the first emulator made no board keyboard: $(field board)"
"$CLI" --port "$tmp/stale" send "KD|q" --sync >/dev/null || fail "the client failed"
expect_keys "q" "" "held by the emulator about to be killed"
kill -KILL "$stale_pid"
wait "$stale_pid" 2>/dev/null || true
stale_pid=
expect_keys "q" "" "the killed emulator's device stays behind"

"$EMU" --xtest --hid --link "$tmp/board" >"$tmp/emu.out" 2>"$tmp/emu.err" &
emu_pid=$!
wait_for 10 test -e "$tmp/board" || { cat "$tmp/emu.err" >&2; fail "the emulator did not start"; }

[[ "$(field board)" =~ ^[0-9]+$ ]] || fail "not exactly one board keyboard: \"$(field board)\""
expect_keys "" "" "before anything was sent"
expect buttons "" "before anything was sent"

# The command-line client, as a user would drive the emulator.
"$CLI" --port "$tmp/board" send "KD|ctrl" "KD|a" "KD|up" --sync >/dev/null || fail "the client failed"
expect_keys "Control_L a Up" "" "three keys down through the client"

# The client takes a second per connection, so the rest goes through one raw connection that
# waits for each batch's sync answer (the board answers it once earlier lines are carried out).
exec 3<>"$tmp/board"
stty -F "$tmp/board" raw -echo
sync_n=0
send() {
  sync_n=$((sync_n + 1))
  local id line
  id=$(printf '%08X' "$sync_n")
  printf '%s\n' "$@" "SYNC|$id" >&3
  while IFS= read -r -t 10 -u 3 line; do
    [ "${line%$'\r'}" = "OK|SYNC|$id" ] && return 0
  done
  fail "no sync answer after: $*"
}

# Of several held keys one is released, then all of them.
send "KU|ctrl"
expect_keys "a Up" "" "KU|ctrl"
send "RA"
expect_keys "" "" "RA"

# A key the user holds on the core keyboard and the same key from the board are two presses: the
# board's press and release both happen, and the user's key stays down through them.
"$STATE" watch-board-keys 2 30 >"$tmp/watch" &
watch_pid=$!
wait_for 10 grep -q ready "$tmp/watch" || fail "the key watcher did not start"
xdotool keydown h
expect_keys "" "h" "h held on the core keyboard"
send "KD|h"
expect_keys "h" "h" "KD|h while the core keyboard holds h"
send "KU|h"
expect_keys "" "h" "KU|h while the core keyboard holds h"
watch_lines "$tmp/watch" "press h,release h," "the board's h beside the core keyboard's"
xdotool keyup h
expect_keys "" "" "h released on the core keyboard"

# The board's keys follow the core keyboard's focus, also when it moves between two keys (the
# watcher moves it after each key it sees, before it prints the line this waits for).
"$STATE" watch-focus-keys 4 30 >"$tmp/watch" &
watch_pid=$!
wait_for 10 grep -q ready "$tmp/watch" || fail "the focus watcher did not start"
has_lines() { [ "$(wc -l <"$1")" -ge "$2" ]; }
n=1
for line in "KD|h" "KU|h" "KD|j" "KU|j"; do
  send "$line"
  n=$((n + 1))
  wait_for 20 has_lines "$tmp/watch" "$n" || break
done
watch_lines "$tmp/watch" "1 press h,2 release h,1 press j,2 release j," "keys to the focused window"

# Each board key name and the X key it must hold: the physical US key, left-hand modifiers.
while IFS='=' read -r name keysym; do
  send "KD|$name"
  expect_keys "$keysym" "" "KD|$name"
  send "KU|$name"
  expect_keys "" "" "KU|$name"
done <<'TABLE'
a=a
1=1
/=slash
enter=Return
num enter=KP_Enter
esc=Escape
page up=Prior
print screen=Print
f12=F12
ctrl=Control_L
alt=Alt_L
shift=Shift_L
win=Super_L
TABLE

# Upper case is no key name of the board: "A" neither presses nor releases the "a" key.
send "KD|a" "KD|A"
expect_keys "a" "" "\"KD|A\" ignored"
send "KU|A"
expect_keys "a" "" "\"KU|A\" ignored, \"a\" still down"
send "KU|a"
expect_keys "" "" "released"

# Buttons L, R, M are X buttons 1, 3, 2.
send "MD|L"
expect buttons "1" "MD|L"
send "MD|R"
expect buttons "1 3" "MD|R"
send "MU|L" "MD|M"
expect buttons "2 3" "MU|L MD|M"
send "RA"
expect buttons "" "RA"

# Clicks and wheel steps leave nothing held, so watch them arrive: up is button 4, down 5.
"$STATE" watch-buttons 10 30 >"$tmp/watch" &
watch_pid=$!
wait_for 10 grep -q ready "$tmp/watch" || fail "the button watcher did not start"
send "WH|2" "WH|-1" "MC|R" "MC|L"
watch_lines "$tmp/watch" \
  "press 4,release 4,press 4,release 4,press 5,release 5,press 3,release 3,press 1,release 1," \
  "wheel and clicks"

# Relative moves, each axis on its own and both together, by exactly the distance sent.
read -r x0 y0 <<<"$(field pointer)"
send "MV|30|0"
expect pointer "$((x0 + 30)) $y0" "MV|30|0"
send "MV|0|-45"
expect pointer "$((x0 + 30)) $((y0 - 45))" "MV|0|-45"
send "MV|-127|127" "MB|5|-7|3"
expect pointer "$((x0 + 30 - 127 + 15)) $((y0 - 45 + 127 - 21))" "MV and MB together"

# A name outside the key vocabulary is ignored by the board itself: it never reaches the X
# server, so nothing is held and nothing is reported as missing there.
send "KD|é" "KU|é" "KP|é"

# Stopping the emulator while it holds things must release them all (the watcher sees the board
# keyboard's releases) and take the device away.
send "KD|z" "KD|shift" "MD|L"
expect_keys "Shift_L z" "" "before the stop"
expect buttons "1" "before the stop"
"$STATE" watch-board-keys 2 30 >"$tmp/watch" &
watch_pid=$!
wait_for 10 grep -q ready "$tmp/watch" || fail "the key watcher did not start"
kill -TERM "$emu_pid"
set +e
wait "$emu_pid"
status=$?
set -e
emu_pid=
[ "$status" -eq 0 ] || fail "the emulator ended with status $status after SIGTERM"
watch_lines "$tmp/watch" "release Shift_L,release z," "releases at the stop" sorted
expect board "none" "after the emulator stopped"
expect_keys "" "" "after the emulator stopped"
expect buttons "" "after the emulator stopped"

notices=$(grep -c 'has no key on the X server' "$tmp/emu.err" || true)
[ "$notices" -eq 0 ] || fail "expected no missing-key notice, got $notices: $(cat "$tmp/emu.err")"
# With --hid as well, the reports are printed too.
grep -q "hid key down   a\|hid key down a" "$tmp/emu.out" || fail "--hid printed nothing with --xtest"
echo "emulator_xtest: ok"
