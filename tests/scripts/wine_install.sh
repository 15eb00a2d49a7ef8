#!/usr/bin/env bash
# The Windows package as a user gets it, under Wine on a private Xvfb with a fresh Wine prefix:
# the installer (dist/Quillstream-<version>-setup.exe, made by scripts/package_windows.sh)
# installs silently for the user, the installed program starts, finds the board emulator on COM5
# (a pseudo-terminal mapped into the prefix) and connects; a trigger key typed into another Win32
# window types its macro there once through the board's XTEST output, and the trigger itself never
# reaches that window; the tray icon docks in a notification area (trayer) so that closing the
# window keeps the program; a second start shows the first copy's window; the uninstaller ends the
# running copy, removes the program and keeps data\. Screenshots of the keyboard page and of the
# editor page go to BUILD/ui-screenshots/wine-*.png.
#
# Usage: wine_install.sh NATIVE-BUILD-DIR   (the Wine target window is the cross build's probe:
# $QS_CROSS_BUILD_DIR or build-mingw; the installer: $QS_DIST_DIR or dist)
set -euo pipefail
BUILD=$(cd "$1" && pwd)
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CROSS=${QS_CROSS_BUILD_DIR:-$ROOT/build-mingw}
DIST=${QS_DIST_DIR:-$ROOT/dist}
source "$ROOT/tests/tools/script_lib.sh"
unset QUILLSTREAM_DESKTOP QT_QPA_PLATFORM

skip() { echo "SKIP: $*"; exit 77; }
for tool in wine wineserver Xvfb xdotool xset xwininfo trayer import; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
VERSION=$(sed -n 's/.*APP_VERSION = "\([0-9.]*\)".*/\1/p' "$ROOT/src/model/app_version.h")
SETUP=$DIST/Quillstream-$VERSION-setup.exe
if [ ! -f "$SETUP" ]; then
  # CI always has the Windows Qt, so the package must be there; a newcomer without it has been
  # told by the test command how to get it.
  [ "${CI:-}" = "true" ] && fail "$SETUP is missing (scripts/package_windows.sh makes it)"
  skip "no $SETUP (bash scripts/package_windows.sh makes it; it needs scripts/windows_qt.sh)"
fi
PROBE=$CROSS/bin/quillstream-wine-probe.exe
EMU=$BUILD/bin/quillstream-board-emulator
[ -f "$PROBE" ] || fail "$PROBE is not built (the cross build makes it)"
[ -x "$EMU" ] || fail "$EMU is not built"
shots=$BUILD/ui-screenshots
mkdir -p "$shots"

tmp=$(mktemp -d /tmp/qs-wine-install-XXXXXX)
export WINEPREFIX=$tmp/prefix
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb_pid=
emu_pid=
app_pid=
target_pid=
trayer_pid=
cleanup() {
  exec 4>&- || true
  for p in $app_pid $target_pid; do kill "$p" 2>/dev/null || true; done
  timeout 20 wineserver -k >/dev/null 2>&1 || true
  for p in $emu_pid $trayer_pid $xvfb_pid; do kill "$p" 2>/dev/null || true; done
  for p in $app_pid $target_pid $emu_pid $trayer_pid $xvfb_pid; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

t0=$(date +%s)
XVFB_SCREEN=1600x1200x24 start_xvfb "$tmp/xvfb.log" xset q
xset r off
trayer --edge top --align right --widthtype request --height 32 --SetDockType true \
  >"$tmp/trayer.log" 2>&1 &
trayer_pid=$!

# A fresh prefix, and one wineserver for the run that inherits none of the programs' pipes.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1 </dev/null
timeout 240 wine wineboot -i >"$tmp/wineboot.log" 2>&1 || {
  tail -20 "$tmp/wineboot.log" >&2
  skip "Wine cannot start here (wineboot failed)"
}
# COM5 is the board emulator's link, registered in the prefix so that Wine's mount manager
# publishes the port as Windows would (read when the server starts: it is restarted).
timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$tmp/board" /f >/dev/null 2>&1 ||
  fail "cannot register COM5 in the Wine prefix"
timeout 20 wineserver -k >/dev/null 2>&1 || true
timeout 20 wineserver -w >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 </dev/null
t_prefix=$(date +%s)

win_path() { echo "Z:${1//\//\\}"; }
user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
INST=$user_dir/AppData/Local/Programs/Quillstream

# --- silent per-user install
timeout 120 wine "$SETUP" /S >"$tmp/setup.log" 2>&1 || fail "the installer ended with status $?"
wait_for 30 test -f "$INST/uninstall.exe" || fail "nothing installed in $INST: $(ls -R "$user_dir/AppData" | head)"
for f in quillstream.exe quillstream-board.exe Qt6Core.dll Qt6Widgets.dll platforms/qwindows.dll \
  tls/qschannelbackend.dll libstdc++-6.dll translations/qtbase_ko.qm qt.conf \
  "Q_크게채운_아이콘팩/Q_large_fill_max.ico" defaults/macros.json; do
  [ -f "$INST/$f" ] || fail "the install lacks $f"
done
[ -n "$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Quillstream.lnk')" ] ||
  fail "no Start-menu entry"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillstream' \
  /v DisplayVersion 2>/dev/null | grep -q "$VERSION" || fail "no uninstall entry of version $VERSION"
t_install=$(date +%s)

# --- the board on COM5, and the user's macros: F5 types "q w" (a macro with a Korean name)
"$EMU" --link "$tmp/board" --xtest --log --tokens "SYNC SYNCID FAST CDIRECT RLOOP RFIN RFINACK JIGGLE" \
  >"$tmp/emu.log" 2>&1 &
emu_pid=$!
wait_for 10 test -e "$tmp/board" || fail "the emulator made no port: $(cat "$tmp/emu.log")"
mkdir -p "$INST/data"
cat >"$INST/data/macros.json" <<'EOF'
{"version": 2, "active_profile_id": "p",
 "profiles": [{"id": "p", "name": "기본", "mappings": {"f5": "m-type"}}],
 "macros": [
  {"name": "인사 매크로", "id": "m-type", "macro_type": "once",
   "on_press": [{"action_type": "key_tap", "key": "q"}, {"action_type": "key_tap", "key": "w"}]}
 ]}
EOF

state=$tmp/ui-state.json
trace=$INST/data/logs/profile_hotkey_trace.log
# The kind in the title comes from what the port presents (USB ids); a COM port of Wine has none,
# so the title names the board kind a port without ids gets ("Wicket"), not the identity's.
start_app() {
  (QUILLSTREAM_UI_STATE_FILE=$(win_path "$state") QUILLSTREAM_EXTRA_PORTS=COM5 \
    wine "$INST/quillstream.exe" "$@")
}
start_app >"$tmp/app.log" 2>&1 &
app_pid=$!
field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1], encoding='utf-8')); print($1)" "$state" 2>/dev/null; }
show_logs() {
  echo "--- program" >&2; tail -20 "$tmp/app.log" >&2 || true
  echo "--- trace" >&2; tail -30 "$trace" >&2 || true
  echo "--- board" >&2; tail -20 "$tmp/emu.log" >&2 || true
  echo "--- window state" >&2; head -c 600 "$state" >&2 || true; ls "$tmp" >&2
}
check() { # check DESCRIPTION COMMAND...
  local what=$1; shift
  if ! "$@"; then show_logs; fail "$what"; fi
}
connected() { [ "$(field "s['device_status']")" = "연결됨" ] && [[ "$(field "s['title']")" == "Quillstream - "* ]]; }
check "the installed program did not connect to the board on COM5 (title $(field "s['title']"), status $(field "s['device_status']"))" \
  wait_for 90 connected
t_start=$(date +%s)
echo "installed program connected $((t_start - t_install)) s after the install"

visible_windows() { xdotool search --onlyvisible --name '^Quillstream - ' 2>/dev/null || true; }
window_shown() { [ -n "$(visible_windows)" ]; }
check "no visible program window" wait_for 20 window_shown
win=$(visible_windows | head -1)

# --- the tray icon: trayer takes in an icon window, and the trace says the icon is up. Without
# it, closing the window would end the program.
check "the trace has no tray_icon_ready (no tray icon was made)" wait_for 20 grep -q "tray_icon_ready" "$trace"
tray=$(xdotool search --class trayer 2>/dev/null | head -1)
docked() { [ "$(xwininfo -id "$tray" -tree 2>/dev/null | grep -c '^ *0x')" -gt 0 ]; }
check "no icon docked in the notification area" wait_for 20 docked

# --- screenshots: the keyboard page, then the editor page of the Korean-named macro
sleep 1
import -window root "$shots/wine-keyboard-page.png"
read -r x y < <(field "' '.join(str(v) for v in [(r[1] + r[3] // 2, r[2] + r[4] // 2) for r in s['lists']['macroList'] if '인사' in r[0]][0])")
xdotool mousemove --sync "$x" "$y" click --repeat 2 --delay 80 1
editor_shown() { [ "$(field "s['stage_page']")" = "1" ] && [ -n "$(field "s['editor']['type']")" ]; }
check "a double-click on the macro did not open the editor" wait_for 15 editor_shown
sleep 1
import -window root "$shots/wine-editor-page.png"
[ "$(field "s['editor']['name']")" = "인사 매크로" ] || fail "the editor shows $(field "s['editor']['name']")"
xdotool key Escape
sleep 0.5

# --- a trigger typed into another Win32 program: the board types the macro there, once
mkfifo "$tmp/target-cmd"
timeout 120 wine "$PROBE" --target-window <"$tmp/target-cmd" >"$tmp/target.log" 2>&1 &
target_pid=$!
exec 4>"$tmp/target-cmd"
check "the target program did not open its window" wait_for 30 grep -q "window client" "$tmp/target.log"
target=$(xdotool search --name "Quillstream wine target" | head -1)
[ -n "$target" ] || fail "the target window is not on the X server"
xdotool windowfocus --sync "$target"
sleep 0.3
xdotool key F5
typed() { grep -q "target up:w" "$tmp/target.log"; }
check "the macro of F5 did not reach the target window" wait_for 15 typed
sleep 1
count() { grep -cF -- "$1" "$tmp/target.log" || true; }
for k in q w; do
  [ "$(count "target dn:$k")/$(count "target up:$k")" = 1/1 ] ||
    { cat "$tmp/target.log" >&2; fail "the target got $k $(count "target dn:$k") times, not once"; }
done
[ "$(count "target dn:f5")$(count "target up:f5")" = 00 ] ||
  { cat "$tmp/target.log" >&2; fail "the trigger F5 reached the target window"; }
grep -q "KP|w\|KD|w" "$tmp/emu.log" || fail "the board did not type the macro"
echo "quit" >&4
exec 4>&-
wait "$target_pid" || true
target_pid=

# --- closing the window keeps the program in the tray; a second start shows it again
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
xdotool key alt+F4
hidden() { [ "$(field "s['visible']")" = "False" ]; }
check "closing the window did not hide it" wait_for 15 hidden
sleep 1
kill -0 "$app_pid" 2>/dev/null || { show_logs; fail "closing the window ended the program (no tray icon)"; }
set +e
second=$(timeout 60 wine "$INST/quillstream.exe" 2>&1 </dev/null)
status=$?
set -e
[ "$status" = 0 ] || fail "the second start ended with $status: $second"
shown_again() { [ "$(field "s['visible']")" = "True" ]; }
check "the second start did not show the first copy's window" wait_for 20 shown_again
kill -0 "$app_pid" 2>/dev/null || fail "the first copy ended on the second start"

# --- the uninstaller ends the running copy, removes the program, keeps data\
timeout 60 wine "$INST/uninstall.exe" /S >"$tmp/uninstall.log" 2>&1 || fail "the uninstaller ended with status $?"
gone() { [ ! -e "$INST/quillstream.exe" ] && [ ! -e "$INST/Qt6Core.dll" ] && [ ! -e "$INST/uninstall.exe" ]; }
check "the uninstaller left the program files: $(ls "$INST" 2>/dev/null | tr '\n' ' ')" wait_for 150 gone
app_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
check "the running copy did not end on the uninstall" wait_for 30 app_ended
wait "$app_pid" 2>/dev/null || true
app_pid=
grep -q "installer" "$trace" || echo "note: the trace does not name the installer's quit request"
[ -f "$INST/data/macros.json" ] || fail "the uninstaller removed data\\macros.json"
[ -z "$(ls -A "$INST" | grep -v '^data$')" ] || fail "left beside data\\: $(ls -A "$INST" | tr '\n' ' ')"
[ -z "$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Quillstream*.lnk')" ] ||
  fail "the Start-menu entry is still there"
t_end=$(date +%s)

echo "PASS: Windows package under Wine ($((t_end - t0)) s: prefix $((t_prefix - t0)) s," \
  "install $((t_install - t_prefix)) s, first connection $((t_start - t_install)) s," \
  "checks and uninstall $((t_end - t_start)) s); screenshots $shots/wine-*.png"
