#!/usr/bin/env bash
# The window used as a user uses it, on an X11 desktop with global input: the program, a board
# emulator typing through XTEST (--log: every line it carries out), a private Xvfb.
# - The trigger F8 runs its macro while the macro list has the focus; typed into the search
#   field, "ab", F8 and "c" leave "abc" there and the board receives nothing. The same in the
#   name box of a new profile.
# - The profile menu, a key's mapping menu, the macro list's menu, the new-profile name box and
#   the delete question are drawn in the theme's colours: in a screenshot of each, the text
#   stands out from the background (contrast ratio at least 4.5).
# - The editor after a switch to the sequence type, and its add menu, are left as screenshots.
# Screenshots of all of them are left in BUILD/ui-screenshots for a person to look at.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
unset QUILLSTREAM_DESKTOP # typing into the program's own fields is about the global input
for tool in Xvfb xdotool xset import convert python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"
    exit 77
  fi
done
EMU=$BUILD/bin/quillstream-board-emulator
for program in "$BUILD/bin/quillstream" "$EMU"; do
  [ -x "$program" ] || fail "$program is not built"
done
if DISPLAY= "$EMU" --xtest 2>&1 | grep -q "no XTest support"; then
  echo "SKIP: this build's emulator has no XTest support"
  exit 77
fi

begin_app_script "$BUILD"
mkdir -p "$dir/data"
cat >"$dir/data/macros.json" <<'JSON'
{
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [{"id": "p1", "name": "기본", "mappings": {"f8": "m1", "g": "m2"}},
               {"id": "p2", "name": "게임", "mappings": {}}],
  "macros": [
    {"name": "인사", "id": "m1", "on_press": [{"action_type": "key_tap", "key": "h"},
                                             {"action_type": "key_tap", "key": "i"}]},
    {"name": "둘째", "id": "m2", "on_press": [{"action_type": "key_tap", "key": "z"}]}
  ]
}
JSON

xvfb_pid=
XVFB_SCREEN=1600x1200x24 start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM
xset r off

"$EMU" --xtest --log --link "$dir/board" --store "$dir/board-store.txt" >"$dir/emulator.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "$dir/board" || { cat "$dir/emulator.log" >&2; fail "the emulator did not start"; }

state=$dir/ui-state.json
QUILLSTREAM_UI_STATE_FILE=$state QUILLSTREAM_EXTRA_PORTS=$dir/board \
  "$dir/quillstream" >"$dir/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$state" 2>/dev/null; }
connected() { [ "$(field "s['device_status']")" = "연결됨" ]; }
wait_for 60 connected || { cat "$dir/app.log" >&2; fail "the program did not connect to the emulator"; }
wait_for 20 grep -q 'triggers grabbed:' "$dir/app.log" ||
  { cat "$dir/app.log" >&2; fail "the program did not grab its triggers"; }
win=$(xdotool search --onlyvisible --name '^Quillstream' | head -n1)
[ -n "$win" ] || fail "no visible Quillstream window"
xdotool windowfocus --sync "$win"
sleep 0.5

# Lines the board carried out that typed something (its macro output or a re-typed key).
typed_lines() { grep -cE '\b(KP|KD|KU)\|' "$dir/emulator.log" || true; }
rect() { field "' '.join(map(str, $1))"; }
click_centre() { # X Y W H [BUTTON]
  xdotool mousemove --sync $(($1 + $3 / 2)) $(($2 + $4 / 2)) click "${5:-1}"
}

# 1. The macro list has the focus: F8 is the trigger, the board types.
read -r rx ry rw rh < <(field "' '.join(map(str, s['lists']['macroList'][0][1:]))")
click_centre "$rx" "$ry" "$rw" "$rh"
sleep 0.3
before=$(typed_lines)
xdotool key F8
board_typed() { [ "$(typed_lines)" -gt "$before" ]; }
wait_for 15 board_typed || { cat "$dir/emulator.log" >&2; fail "F8 did not run its macro over the macro list"; }

# 2. The search field has the focus: typing stays in it, the trigger runs nothing.
sleep 1
click_centre $(rect "s['widgets']['macroSearch']")
sleep 0.3
before=$(typed_lines)
xdotool type --delay 60 ab
xdotool key F8
xdotool type --delay 60 c
search_is() { [ "$(field "s['fields'].get('macroSearch')")" = "$1" ]; }
wait_for 10 search_is abc || true
sleep 1
got=$(field "s['fields'].get('macroSearch')")
[ "$got" = "abc" ] || { tail -n 20 "$dir/emulator.log" >&2; fail "the search field reads \"$got\", expected \"abc\""; }
[ "$(typed_lines)" -eq "$before" ] ||
  { tail -n 20 "$dir/emulator.log" >&2; fail "the board was sent keys while the search field had the focus"; }
import -window root "$shots/text_mode_search_field.png"
xdotool key ctrl+a BackSpace
wait_for 10 search_is "" || fail "the search field was not emptied"

# contrast PNG WHAT: the most common colour is the background; the text is the pixels that reach
# a contrast ratio of 4.5 against it (anti-aliased strokes spread over many shades, so it is
# their number that counts): at least 20 of them.
contrast() {
  convert "$1" -format %c histogram:info:- | python3 -c '
import re, sys
counts = []
for line in sys.stdin:
    m = re.match(r"\s*(\d+):\s*\(\s*([\d.]+),\s*([\d.]+),\s*([\d.]+)", line)
    if m:
        counts.append((int(m.group(1)), tuple(float(v) for v in m.group(2, 3, 4))))
def lum(c):
    def ch(v):
        v /= 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (ch(v) for v in c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b
def ratio(a, b):
    return (max(lum(a), lum(b)) + 0.05) / (min(lum(a), lum(b)) + 0.05)
counts.sort(reverse=True)
bg = counts[0][1]
readable = sum(n for n, c in counts if ratio(c, bg) >= 4.5)
best = max((ratio(c, bg) for n, c in counts), default=1.0)
print("%s: background rgb%s, %d text pixels at contrast 4.5 or more (best %.1f)"
      % (sys.argv[1], bg, readable, best))
sys.exit(0 if readable >= 20 else 1)' "$2" || fail "$2: its text does not stand out from its background"
}
# shoot_popup NAME: a screenshot of the open menu or box, checked for contrast.
popup_open() { [ -n "$(field "s.get('$1', {}).get('rect', '')")" ]; }
shoot() { # KIND(popup|modal) FILE
  wait_for 10 popup_open "$1" || { import -window root "$shots/$2.failed.png"; fail "no $1 for $2"; }
  sleep 0.5
  read -r px py pw ph < <(field "' '.join(map(str, s['$1']['rect']))")
  import -window root "$dir/root.png"
  convert "$dir/root.png" -crop "${pw}x${ph}+${px}+${py}" +repage "$shots/$2.png"
  contrast "$shots/$2.png" "$2"
}

# 3. The macro list's menu.
read -r rx ry rw rh < <(field "' '.join(map(str, s['lists']['macroList'][0][1:]))")
click_centre "$rx" "$ry" "$rw" "$rh" 3
shoot popup menu_macro_list
xdotool key Escape
sleep 0.3

# 4. The mapping menu of the G key (mapped in the first profile, the one in force).
read -r kx ky kw kh < <(field "' '.join(map(str, s['widgets']['keyboardMap']))")
read -r gx gy < <(python3 -c "
kx, ky, kw, kh = $kx, $ky, $kw, $kh
scale = min(kw / 960, kh / 720)
xoff = (kw - 960 * scale) / 2
print(int(round(kx + xoff + (246 + 17 + 12) * scale)), int(round(ky + (129 + 14 + 40 + 24) * scale)))")
xdotool mousemove --sync "$gx" "$gy" click 1
shoot popup menu_mapping
[ "$(field "s['popup']['name']")" = "mappingMenu" ] || fail "the menu open is not the mapping menu"
xdotool key Escape
sleep 0.3

# 5. The profile menu; its first item opens the name box of a new profile. Typing there with
# F8 in between names the profile "xy" and sends the board nothing.
click_centre $(rect "s['widgets']['smallIconButton']")
shoot popup menu_profile
[ "$(field "s['popup']['name']")" = "profileMenu" ] || fail "the menu open is not the profile menu"
xdotool key Down Return
shoot modal dialog_new_profile
before=$(typed_lines)
xdotool key ctrl+a BackSpace
xdotool type --delay 60 x
xdotool key F8
xdotool type --delay 60 y
sleep 0.5
xdotool key Return
has_profile() {
  python3 - "$dir/data/macros.json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if "xy" in [p["name"] for p in data["profiles"]] else 1)
PY
}
wait_for 10 has_profile || { python3 -m json.tool "$dir/data/macros.json" >&2; fail "no profile named \"xy\""; }
[ "$(typed_lines)" -eq "$before" ] || fail "the board was sent keys while the name box had the focus"

# 6. The delete question of the profile menu, answered no.
click_centre $(rect "s['widgets']['smallIconButton']")
wait_for 10 popup_open popup || fail "the profile menu did not open again"
xdotool key Up Return
shoot modal dialog_delete_profile
xdotool key Escape
sleep 0.3

# 7. The editor: a new macro switched to the sequence type lights its first track's label at
# once; the add menu of that track.
click_centre $(rect "s['widgets']['newMacroButton']")
editor_open() { [ "$(field "s['stage_page']")" = "1" ] && [ -n "$(field "s.get('editor', {}).get('type', '')")" ]; }
wait_for 10 editor_open || fail "the new-macro button did not open the editor"
read -r cx cy < <(field "' '.join(map(str, s['widgets']['macroEditorCanvas'][:2]))")
xdotool mousemove --sync $((cx + 250 + 41)) $((cy + 144 + 17)) click 1
is_sequence() { [ "$(field "s['editor']['type']")" = "sequence" ]; }
wait_for 10 is_sequence || fail "the type did not switch to sequence"
sleep 0.5
read -r wx wy ww wh < <(field "' '.join(map(str, s['window']))")
import -window root "$dir/root.png"
convert "$dir/root.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage "$shots/editor_after_type_switch.png"
read -r px py pw ph < <(field "' '.join(map(str, s['editor']['hits']['plus']['press']))")
xdotool mousemove --sync $((cx + px + pw / 2)) $((cy + py + ph / 2)) click 1
sleep 0.5
import -window root "$dir/root.png"
convert "$dir/root.png" -crop "${ww}x${wh}+${wx}+${wy}" +repage "$shots/editor_add_menu.png"

kill -0 "$app_pid" || fail "the program ended"
kill -TERM "$app_pid"
wait_for 20 bash -c "! kill -0 $app_pid 2>/dev/null" || fail "the program did not end on SIGTERM"
echo "window_in_use_x11_xvfb: ok (screenshots in $shots)"
