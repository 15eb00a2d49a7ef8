#!/usr/bin/env bash
# The Windows build on its real Win32 backends, under Wine on a private Xvfb: the probe program
# (tests/wine) runs the macro controller with the low-level hooks, the COM port, the cursor and
# pointer-setting calls and the named mutex and event of Windows; the board emulator answers on
# COM5 and types, clicks and moves into the X server through XTEST, as a real board's HID
# reports reach Windows. xdotool plays the user's keyboard and mouse.
#
# Usage: wine_backend.sh NATIVE-BUILD-DIR   (the cross build: $QS_CROSS_BUILD_DIR or build-mingw)
set -euo pipefail
BUILD=$(cd "$1" && pwd)
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CROSS=${QS_CROSS_BUILD_DIR:-$ROOT/build-mingw}
source "$ROOT/tests/tools/script_lib.sh"

skip() { echo "SKIP: $*"; exit 77; }
for tool in wine wineserver Xvfb xdotool xset; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done

PROBE=$CROSS/bin/quillstream-wine-probe.exe
EMU=$BUILD/bin/quillstream-board-emulator
[ -f "$PROBE" ] || fail "$PROBE is not built (scripts/test.sh builds it in the cross build)"
[ -x "$EMU" ] || fail "$EMU is not built"
set +e
probe_out=$(DISPLAY= "$EMU" --xtest 2>&1)
status=$?
set -e
# Only a Wine that cannot start is a reason to skip; a build without the board's X output is not.
if [ "$status" -eq 2 ] && [[ "$probe_out" == *"no XTest support"* ]]; then
  fail "this emulator build has no XTest output (scripts/setup.sh installs libxtst-dev and libxi-dev; rebuild)"
fi

# The prefix is kept in the build folder: making one takes seconds and 700 MB, and each run
# only needs it unchanged. Its COM5 is the emulator's link, registered once in the prefix so
# that Wine's mount manager publishes the port as Windows would.
export WINEPREFIX=$BUILD/wine-prefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
LINK=$BUILD/wine-board-link
COM=COM5

tmp=$(mktemp -d /tmp/qs-wine-XXXXXX)
xvfb_pid=
emu_pid=
probe_pid=
target_pid=
cleanup() {
  exec 3>&- 4>&- || true
  for p in $probe_pid $target_pid; do kill "$p" 2>/dev/null || true; done
  timeout 20 wineserver -k >/dev/null 2>&1 || true
  for p in $emu_pid $xvfb_pid; do kill "$p" 2>/dev/null || true; done
  for p in $probe_pid $target_pid $emu_pid $xvfb_pid; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

start_xvfb "$tmp/xvfb.log" xset q
# Xvfb repeats a key held past 0.6 s; a keyboard test must not depend on how long a hold lasts.
xset r off

t0=$(date +%s)
if [ ! -f "$WINEPREFIX/system.reg" ] || ! grep -qF "$LINK" "$WINEPREFIX/system.reg"; then
  rm -rf "$WINEPREFIX"
  if ! timeout 180 wine wineboot -i >"$tmp/wineboot.log" 2>&1; then
    tail -20 "$tmp/wineboot.log" >&2 || true
    skip "Wine cannot start here (wineboot failed)"
  fi
  timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v "$COM" /d "$LINK" /f >/dev/null 2>&1 ||
    fail "cannot register $COM in the Wine prefix"
  timeout 60 wineserver -w || true
  timeout 20 wineserver -k >/dev/null 2>&1 || true
fi

# A board of the classic kind (no "STORE"/"NATIVEPASS"): every key goes through it, which is
# what the checks below follow. Wine shows the board and the user as one keyboard device.
"$EMU" --link "$LINK" --xtest --log --tokens "SYNC SYNCID FAST CDIRECT RLOOP RFIN RFINACK JIGGLE" \
  >"$tmp/emu.log" 2>&1 &
emu_pid=$!
wait_for 10 test -e "$LINK" || fail "the emulator made no port: $(cat "$tmp/emu.log")"

# One wineserver for the run, started here so it inherits none of the probe's pipes.
wineserver -p >/dev/null 2>&1 </dev/null
win_tmp="Z:${tmp//\//\\}"

cat >"$tmp/macros.json" <<'EOF'
{"version": 2, "active_profile_id": "p",
 "profiles": [{"id": "p", "name": "probe",
   "mappings": {"f5": "m-type", "mouse right": "m-right", "wheel up": "m-wheel", "f6": "m-move",
                "f7": "m-follow", "f9": "m-delays"}}],
 "macros": [
  {"name": "type", "id": "m-type", "macro_type": "once",
   "on_press": [{"action_type": "key_tap", "key": "q"}, {"action_type": "key_tap", "key": "w"}]},
  {"name": "right", "id": "m-right", "macro_type": "once",
   "on_press": [{"action_type": "key_tap", "key": "m"}]},
  {"name": "delays", "id": "m-delays", "macro_type": "once",
   "on_press": [{"action_type": "key_tap", "key": "1"}, {"action_type": "delay", "ms": 5},
                {"action_type": "key_tap", "key": "2"}, {"action_type": "delay", "ms": 20},
                {"action_type": "key_tap", "key": "3"}, {"action_type": "delay", "ms": 50},
                {"action_type": "key_tap", "key": "4"}]},
  {"name": "wheel", "id": "m-wheel", "macro_type": "once",
   "on_press": [{"action_type": "key_tap", "key": "u"}]},
  {"name": "move", "id": "m-move", "macro_type": "once",
   "on_press": [{"action_type": "mouse_move_abs", "x": 400, "y": 300}]},
  {"name": "follow", "id": "m-follow", "macro_type": "once",
   "on_press": [{"action_type": "mouse_move_abs", "x": 20, "y": 20,
     "coord_meta": {"v": 1, "mode": "client_home", "client": [100, 75, 200, 150],
                    "exe": "quillstream-wine-probe.exe", "class": "QuillstreamWineTarget",
                    "dpi": [96, 96]}}]}
 ]}
EOF

mkfifo "$tmp/cmd"
QUILLSTREAM_EXTRA_PORTS=$COM timeout 240 wine "$PROBE" --macros "$win_tmp\\macros.json" \
  <"$tmp/cmd" >"$tmp/probe.log" 2>"$tmp/probe.err" &
probe_pid=$!
exec 3>"$tmp/cmd"
LOG=$tmp/probe.log

show_logs() {
  echo "--- probe" >&2; cat "$LOG" >&2 || true
  echo "--- probe stderr" >&2; tail -20 "$tmp/probe.err" >&2 || true
  echo "--- board" >&2; cat "$tmp/emu.log" >&2 || true
}
check() { # check DESCRIPTION COMMAND...
  local what=$1; shift
  if ! "$@"; then show_logs; fail "$what"; fi
}
has() { grep -qF -- "$2" "$1"; }
# The probe's log from line $1 on, read afresh at each call (checks poll it).
seg() { tail -n +"$1" "$LOG"; }
seg_has() { seg "$1" | grep -qF -- "$2"; }
seg_count() { seg "$1" | grep -cF -- "$2" || true; }
mark() { echo $(( $(wc -l <"$LOG") + 1 )); }
# seg_words MARK WORD...: from MARK on, the "target" lines hold these words in this order (other
# lines between them are allowed).
seg_words() {
  local m=$1; shift
  seg "$m" | awk -v want="$*" 'BEGIN { n = split(want, w, " "); i = 1 }
       $2 == "target" && i <= n && $3 == w[i] { i++ }
       END { exit (i > n) ? 0 : 1 }'
}

# The probe logs each start step with its time (milliseconds since it started), so a start that
# hangs shows the step it hangs in.
if ! wait_for 240 has "$LOG" "probe ready keyboard_hook=1"; then
  check "the probe did not start" false
fi
echo "probe up after $(( $(date +%s) - t0 )) s"

# --- the board on a COM port
check "SerialDevice did not find the emulator on $COM" has "$LOG" "device connected port=$COM type=A"
check "no output sync with the board" has "$LOG" "device sync ok"
check "the board never saw IDENTIFY" has "$tmp/emu.log" "IDENTIFY"

window=$(xdotool search --name "Quillstream wine probe" | head -1)
[ -n "$window" ] || { show_logs; fail "the probe's window is not on the X server"; }
xdotool windowfocus --sync "$window"
xdotool mousemove --sync 300 280
sleep 0.3

# --- a trigger key is swallowed and its macro typed by the board
m=$(mark)
xdotool key F5
check "the macro of F5 was not typed" wait_for 10 seg_words "$m" up:w
sleep 0.3
check "F5 was not swallowed by the hook" seg_has "$m" "hook key dn:f5 flags=0x00 swallowed"
check "the window received F5" test "$(seg_count "$m" "target dn:f5")$(seg_count "$m" "target up:f5")" = 00
check "the window did not get q, w in order" seg_words "$m" dn:q up:q dn:w up:w
check "the board did not tap q and w" has "$tmp/emu.log" "KP|w"

# --- an ordinary key goes through the board, and the window gets it once
m=$(mark)
xdotool keydown h
sleep 0.15
xdotool keyup h
check "h never reached the window" wait_for 10 seg_has "$m" "target up:h"
sleep 0.5
check "the physical h was not swallowed" seg_has "$m" "hook key dn:h flags=0x00 swallowed"
check "the window got h $(seg_count "$m" "target dn:h") times, not once" \
  test "$(seg_count "$m" "target dn:h")/$(seg_count "$m" "target up:h")" = 1/1
check "h was not retyped by the board" has "$tmp/emu.log" "KU|h"

# --- Raw Input: the window receives WM_INPUT for xdotool's keys and for the board's, with a
# device handle and an interface name (Wine shows one keyboard device for both: this proves the
# plumbing, not the telling apart)
check "Raw Input was not registered on the window" has "$LOG" "probe raw input registered=1"
check "no WM_INPUT for xdotool's h" seg_has "$m" "raw key dn:h device="
check "no WM_INPUT for the board's h" test "$(seg_count "$m" "raw key dn:h device=")" -ge 2
check "no WM_INPUT for the board's q" has "$LOG" "raw key dn:q device="
echo "Raw Input as Wine reports it:"
grep -F " raw key " "$LOG" | awk '{ $1 = ""; print "  " $0 }' | sort | uniq -c | sort -rn | head -8

# --- the hotkey Win+F1: with the hook out of the way the system's hotkey arrives as WM_HOTKEY;
# with the hook in place the hook takes Win+F1 itself (a profile switch) and no hotkey fires
check "the hotkey Win+F1 was not registered" has "$LOG" "probe hotkey win+f1 registered=1"
m=$(mark)
echo "hook off" >&3
check "the hook did not go" wait_for 10 seg_has "$m" "probe hook off keyboard_hook=0"
xdotool key super+F1
check "Win+F1 did not arrive as WM_HOTKEY" wait_for 10 seg_has "$m" "target hotkey id=0xB000 vk=0x70 mods=0x08"
sleep 0.3
echo "hook on" >&3
check "the hook did not come back" wait_for 10 seg_has "$m" "probe hook on keyboard_hook=1"
sleep 0.3
m=$(mark)
xdotool key super+F1
check "Win+F1 switched no profile" wait_for 10 seg_has "$m" "probe profile switch 1"
sleep 0.5
check "Win+F1 switched $(seg_count "$m" "probe profile switch") times" \
  test "$(seg_count "$m" "probe profile switch")" = 1
check "the hotkey fired although the hook took Win+F1" test "$(seg_count "$m" "target hotkey")" = 0
check "the window received F1" test "$(seg_count "$m" "target dn:f1")" = 0

# --- software input carries the injected flag and passes untouched
m=$(mark)
echo "inject j" >&3
check "the injected j never reached the window" wait_for 10 seg_has "$m" "target up:j"
sleep 0.3
check "the hook did not see j as injected and pass it" seg_has "$m" "hook key dn:j flags=0x10 passed"
check "the window got the injected j $(seg_count "$m" "target dn:j") times" \
  test "$(seg_count "$m" "target dn:j")/$(seg_count "$m" "target up:j")" = 1/1
check "the injected j went to the board" test "$(grep -c '|j$' "$tmp/emu.log" || true)" = 0

# --- mouse triggers: the right button and a wheel notch
m=$(mark)
xdotool click 3
check "the right-button macro was not typed" wait_for 10 seg_has "$m" "target up:m"
sleep 0.3
check "the right button was not swallowed" seg_has "$m" "hook mouse mdn:right flags=0x00 swallowed"
check "the window received the right button" \
  test "$(seg_count "$m" "target mdn:right")$(seg_count "$m" "target mup:right")" = 00

m=$(mark)
xdotool click 4
check "the wheel macro was not typed" wait_for 10 seg_has "$m" "target up:u"
sleep 0.3
check "the wheel notch was not swallowed" seg_has "$m" "hook mouse wheel:+1 flags=0x00 swallowed"
check "the window received the wheel notch" test "$(seg_count "$m" "target wheel:")" = 0

# --- hooks removed behind the program's back (as Windows does after time-outs) come back
# ms_of MARK TEXT: the time (ms since the probe started) of the first log line from MARK on that
# holds TEXT.
ms_of() { seg "$1" | grep -F -- "$2" | head -1 | awk '{ print int($1) }'; }
m=$(mark)
echo "unhook" >&3
check "the probe could not remove the hooks" wait_for 10 seg_has "$m" "probe unhooked keyboard,mouse"
sleep 0.3
xdotool key F5
check "the F5 the dropped hook missed did not reach the window natively" \
  wait_for 10 seg_has "$m" "target up:f5"
check "the dropped keyboard hook was not noticed" \
  wait_for 10 seg_has "$m" "키보드 훅이 시스템에 의해 해제되어 다시 설치했어"
gap=$(( $(ms_of "$m" "키보드 훅이") - $(ms_of "$m" "target dn:f5") ))
echo "keyboard hook re-installed ${gap} ms after the first key it missed"
check "the keyboard hook came back ${gap} ms after the missed key, not within about a second" \
  test "$gap" -le 1500
sleep 0.3
m=$(mark)
xdotool key F5
check "F5 does not trigger after the re-install" wait_for 10 seg_words "$m" up:w
check "F5 was not swallowed after the re-install" seg_has "$m" "hook key dn:f5 flags=0x00 swallowed"
m=$(mark)
xdotool click 3
check "the click the dropped mouse hook missed did not reach the window natively" \
  wait_for 10 seg_has "$m" "target mup:right"
check "the dropped mouse hook was not noticed" \
  wait_for 10 seg_has "$m" "마우스 훅이 시스템에 의해 해제되어 다시 설치했어"
gap=$(( $(ms_of "$m" "마우스 훅이") - $(ms_of "$m" "target mdn:right") ))
echo "mouse hook re-installed ${gap} ms after the first click it missed"
check "the mouse hook came back ${gap} ms after the missed click" test "$gap" -le 1500
sleep 0.3
m=$(mark)
xdotool click 3
check "the right button does not trigger after the re-install" wait_for 10 seg_has "$m" "target up:m"
check "the right button was not swallowed after the re-install" \
  seg_has "$m" "hook mouse mdn:right flags=0x00 swallowed"

# --- macro delays are slept on the PC: 5, 20 and 50 ms between board lines, measured where the
# lines leave the PC and where the board starts each one, with the exact sleeps and without them
check "the probe did not say how it sleeps exactly" has "$LOG" "probe exact waits: "
delay_run() { # delay_run MODE: prints the three gaps (ms) of one run of the F9 macro at the
  # board, then the same three as the PC sent the lines
  local e p
  e=$(( $(wc -l <"$tmp/emu.log") + 1 ))
  p=$(mark)
  xdotool key F9
  wait_for 10 bash -c "tail -n +$e '$tmp/emu.log' | grep -q 'KP|4'" || return 1
  wait_for 10 seg_has "$p" "wire KP|4" || return 1
  {
    tail -n +"$e" "$tmp/emu.log" | awk '$2 ~ /^KP\|[1-4]$/ { t[substr($2, 4)] = $1 * 1000 }
      END { printf "%.2f %.2f %.2f ", t[2] - t[1], t[3] - t[2], t[4] - t[3] }'
    seg "$p" | awk '$2 == "wire" && $3 ~ /^KP\|[1-4]$/ { t[substr($3, 4)] = $1 }
      END { printf "%.2f %.2f %.2f\n", t[2] - t[1], t[3] - t[2], t[4] - t[3] }'
  }
}
for mode in on off; do
  m=$(mark)
  echo "precise $mode" >&3
  check "the probe did not switch the exact waits $mode" wait_for 10 seg_has "$m" "probe exact waits"
  method=$(seg "$m" | grep -F "probe exact waits" | head -1 | cut -d' ' -f5-)
  : >"$tmp/gaps-$mode"
  for _ in 1 2 3 4 5 6; do
    delay_run "$mode" >>"$tmp/gaps-$mode" || { show_logs; fail "the delay macro did not finish"; }
    sleep 0.2
  done
  echo "macro delays with exact waits $mode ($method), board line gaps in ms:"
  awk '{ for (i = 1; i <= 6; i++) { s[i] += $i; if (NR == 1 || $i > mx[i]) mx[i] = $i; if (NR == 1 || $i < mn[i]) mn[i] = $i } }
    END { split("5 20 50 5 20 50", want, " ")
          for (i = 1; i <= 6; i++) printf "  delay %2d ms %s: mean %6.2f  min %6.2f  max %6.2f\n", want[i], i <= 3 ? "at the board" : "as sent   ", s[i] / NR, mn[i], mx[i] }' \
    "$tmp/gaps-$mode"
done
# A delay is never cut short, and the exact waits can end one within a few ms of the asked time
# (Windows' default 15.6 ms tick would make "delay 5" last at least about 15 ms). Both are read
# where the program sleeps: from the times the lines left it (the probe's "wire" lines, stamped
# when each write returned, so a gap holds the delay and the next write; their rounding may take
# 0.1 ms off). Where the board starts each line moves with the X server's, Wine's and the
# pseudo-terminal's jitter: a line started late there makes the gap before it long and the one
# after it short by as much, whatever the PC did. On a loaded machine the board's gaps of one run
# were 72.0, 28.4 and 8.8 ms for lines sent 7.9, 68.1 and 56.1 ms apart, and a 5 ms delay showed
# as 1.1 ms there while no line ever left the PC early (5.2, 20.6 and 52.6 ms at least); so the
# board's gaps are shown, not checked.
check "a delay ended early on the PC: $(cat "$tmp/gaps-on")" \
  awk '{ if ($4 < 4.9 || $5 < 19.9 || $6 < 49.9) bad = 1 } END { exit bad }' "$tmp/gaps-on"
check "the exact 5 ms delay never ended within 12 ms: $(cat "$tmp/gaps-on")" \
  awk 'NR == 1 || $4 < low { low = $4 } END { exit !(low < 12) }' "$tmp/gaps-on"

# --- absolute moves land on their point, with acceleration off only while they run
# move_check KEY X Y WHAT: the macro of KEY puts the pointer within 2 px of X,Y.
move_check() {
  local key=$1 want_x=$2 want_y=$3 what=$4 m seg cx cy ok after off on at
  xdotool mousemove --sync 150 160
  sleep 0.3
  m=$(mark)
  xdotool key "$key"
  check "$what: no report of where the move ended" wait_for 15 seg_has "$m" " cursor "
  sleep 0.3
  echo "spi" >&3
  check "$what: the pointer settings were not reported" wait_for 10 seg_has "$m" "spi now"
  seg=$tmp/move.log
  seg "$m" >"$seg"
  read -r cx cy ok after < <(awk '$2 == "cursor" { split($3, p, ","); print p[1], p[2], $4, $6; exit }' "$seg")
  check "$what: the move failed: $(grep ' cursor ' "$seg")" test "$ok" = ok
  check "$what: the move ended at $cx,$cy, not within 2 px of $want_x,$want_y" \
    test $(( (cx - want_x) * (cx - want_x) <= 4 && (cy - want_y) * (cy - want_y) <= 4 )) = 1
  off=$(awk '$2 == "spi" && $4 == "0,0,0" && $5 == "ok" && $7 == "0,0,0" { print NR; exit }' "$seg")
  on=$(awk '$2 == "spi" && $3 == "set" && $4 == "4,12,2" && $7 == "4,12,2" { print NR; exit }' "$seg")
  at=$(awk '$2 == "cursor" { print NR; exit }' "$seg")
  check "$what: acceleration was not switched off for the move" test -n "$off"
  check "$what: acceleration was not restored after the move" test -n "$on"
  check "$what: acceleration was not off while the pointer moved" test "$off" -lt "$on" -a "$on" -le "$at"
  check "$what: the settings after the move are $after, not 4,12,2" test "$after" = 4,12,2
  check "$what: the system reports other settings after the move" has "$seg" "spi now 4,12,2"
}
check "the probe's client area is not where it asked" has "$LOG" "window client 100,100 540,440"
move_check F6 400 300 "screen point"
check "the board was not steered with relative moves" has "$tmp/emu.log" "MV|"
# A point saved in another program's window (a quarter into its client area, captured at half
# its present size) with a stale screen position: the move follows the window in front, found
# through the Win32 calls (class, program, client area). The controller leaves its own window
# alone, so the target is a second program.
mkfifo "$tmp/target-cmd"
timeout 120 wine "$PROBE" --target-window <"$tmp/target-cmd" >"$tmp/target.log" 2>&1 &
target_pid=$!
exec 4>"$tmp/target-cmd"
check "the target program did not open its window" \
  wait_for 30 has "$tmp/target.log" "window client 600,150 1000,450"
target=$(xdotool search --name "Quillstream wine target" | head -1)
[ -n "$target" ] || { show_logs; fail "the target window is not on the X server"; }
xdotool windowfocus --sync "$target"
move_check F7 800 300 "window point"
check "the window point move went to the stale screen position" \
  test "$(grep -c ' cursor 20,20' "$LOG" || true)" = 0
echo "quit" >&4
exec 4>&-
wait "$target_pid" || fail "the target program ended with status $?"
target_pid=
xdotool windowfocus --sync "$window"

# --- the foreground watch names the program that comes to the front: a second copy of the probe
# watches, starts Wine's Notepad, waits for the watch to name it and closes it again. Wine 8.0
# raises no EVENT_SYSTEM_FOREGROUND when Notepad comes to the front, so there the probe raises it
# for Notepad's window (its PASS line says who did): the hook, its thread and the naming of
# another process are checked, the system's own raising only on a Wine that has it.
set +e
timeout 120 wine "$PROBE" --watch-foreground </dev/null >"$tmp/foreground.log" 2>&1
status=$?
set -e
echo "foreground watch:"
grep -E ' (foreground|probe foreground) ' "$tmp/foreground.log" | cut -d' ' -f2- | sed 's/^/  /'
if [ "$status" != 0 ] || ! has "$tmp/foreground.log" "probe foreground watch PASS: notepad.exe"; then
  echo "--- foreground watch" >&2; cat "$tmp/foreground.log" >&2
  show_logs
  fail "the foreground watch did not name Notepad (status $status)"
fi
xdotool windowfocus --sync "$window"

# --- a second copy hands its show request to the first and ends
m=$(mark)
set +e
second=$(timeout 60 wine "$PROBE" --macros "$win_tmp\\macros.json" </dev/null 2>&1)
status=$?
set -e
check "the second copy ended with $status: $second" test "$status" = 0
check "the second copy did not see the mutex taken: $second" \
  grep -qF "another copy runs: show request handed over" <<<"$second"
check "the show request did not reach the first copy" \
  wait_for 10 seg_has "$m" "instance show request by event"

# --- closing leaves nothing behind
echo "quit" >&3
exec 3>&-
check "the probe did not close" wait_for 30 has "$LOG" "probe bye"
wait "$probe_pid" || fail "the probe ended with status $?"
probe_pid=
timeout 20 wineserver -k >/dev/null 2>&1 || true
timeout 20 wineserver -w >/dev/null 2>&1 || true
# Wine's own service processes end a moment after the server; give them that moment.
wine_left() {
  left=
  for p in $(pgrep -f 'wineserver|wine-preloader|wine64|\.exe' || true); do
    if { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
      left+=" $p:$({ tr '\0' ' ' <"/proc/$p/cmdline"; } 2>/dev/null)"
    fi
  done
  [ -z "$left" ]
}
wait_for 10 wine_left || true
[ -z "$left" ] || fail "Wine processes left behind: $left"

echo "PASS: the Windows backend under Wine ($(( $(date +%s) - t0 )) s)"
