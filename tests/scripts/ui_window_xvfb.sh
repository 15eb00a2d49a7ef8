#!/usr/bin/env bash
# The main window on a real X server, with a macro file of its own and the board emulator: the
# window appears at its size, the left column and the stage have the theme's colours, the
# new-macro button (clicked with X input where the window reports it) opens the editor page,
# and saving from the editor canvas writes the macro file and returns to the keyboard page.
# Screenshots of both pages are left in BUILD/ui-screenshots for a person to look at.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
require_tools Xvfb xdotool import convert python3
EMU=$BUILD/bin/quillstream-board-emulator
[ -x "$EMU" ] || fail "$EMU is not built"

begin_app_script "$BUILD"

mkdir -p "$dir/data"
cat >"$dir/data/macros.json" <<'EOF'
{
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [
    {"id": "p1", "name": "기본", "mappings": {"f1": "m1", "a": "m2"}},
    {"id": "p2", "name": "게임", "mappings": {}}
  ],
  "macros": [
    {"name": "인사", "id": "m1", "on_press": [{"action_type": "key_tap", "key": "h"}]},
    {"name": "Macro 2", "id": "m2"},
    {"name": "매크로 셋", "id": "m3"}
  ]
}
EOF

"$EMU" --link "$dir/board" >"$dir/emulator.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "$dir/board" || { cat "$dir/emulator.log"; fail "the emulator did not start"; }

xvfb_pid=
XVFB_SCREEN=1600x1200x24 start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM

state=$dir/ui-state.json
start_ns=$(date +%s%N)
QUILLSTREAM_UI_STATE_FILE=$state QUILLSTREAM_EXTRA_PORTS=$dir/board \
  "$dir/quillstream" >"$dir/app.log" 2>&1 &
pids+=($!)

# field EXPRESSION: a value from the window's state report (python over the parsed JSON `s`).
field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$state" 2>/dev/null; }
visible_windows() { xdotool search --onlyvisible --name '^Quillstream' 2>/dev/null || true; }
window_shown() { [ -n "$(visible_windows)" ] && [ "$(field "s['visible']")" = "True" ]; }
page_is() { [ "$(field "s['stage_page']")" = "$1" ]; }

mapped() { [ -n "$(visible_windows)" ]; }
wait_for 30 mapped || { cat "$dir/app.log"; fail "no visible Quillstream window"; }
echo "window mapped $(( ($(date +%s%N) - start_ns) / 1000000 )) ms after the start (polled every 0.1 s)"
wait_for 30 window_shown || { cat "$dir/app.log"; fail "the window does not report itself visible"; }
win=$(visible_windows | head -n1)
geometry=$(xdotool getwindowgeometry "$win")
echo "$geometry" | grep -q "Geometry: 1360x868" || fail "unexpected window size: $geometry"
page_is 0 || fail "the window did not start on the keyboard page"
sleep 0.5 # let the first paint settle

# pixel FILE X Y: the colour at window coordinates as #RRGGBB.
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | head -n1
}
expect_pixel() { # FILE X Y COLOUR WHAT
  local got; got=$(pixel "$1" "$2" "$3")
  [ "${got^^}" = "${4^^}" ] || fail "$5 at ($2,$3) is $got, expected $4"
}

import -window "$win" "$shots/main_keyboard_page.png"
expect_pixel "$shots/main_keyboard_page.png" 8 600 "#0A1016" "left column"
expect_pixel "$shots/main_keyboard_page.png" 331 600 "#1A2934" "left column border"
# Below the keyboard map's top-aligned canvas the stage shows the window colour.
expect_pixel "$shots/main_keyboard_page.png" 900 830 "#070B10" "stage"

# The settings button floats 24 px from the stage's right edge, 22 px from its top.
read -r sx sy < <(field "s['stage'][0], s['stage'][1]" | tr -d '(),')
read -r bx by < <(field "s['widgets']['settingsButton'][0], s['widgets']['settingsButton'][1]" | tr -d '(),')
stage_w=$(field "s['stage'][2]")
[ $((bx - sx)) -eq $((stage_w - 44 - 24)) ] && [ $((by - sy)) -eq 22 ] ||
  fail "settings button at ($((bx - sx)),$((by - sy))) in a stage $stage_w wide"

# Click the new-macro button where the window says it is.
read -r nx ny nw nh < <(field "' '.join(map(str, s['widgets']['newMacroButton']))")
xdotool mousemove --sync $((nx + nw / 2)) $((ny + nh / 2)) click 1
wait_for 10 page_is 1 || { cat "$dir/app.log"; fail "the new-macro button did not open the editor page"; }
sleep 0.5
import -window "$win" "$shots/main_editor_page.png"
expect_pixel "$shots/main_editor_page.png" 8 600 "#0A1016" "left column beside the editor"
# The editor canvas fills the page; its current type button is filled #6D2AB8.
read -r cx cy < <(field "' '.join(map(str, s['widgets']['macroEditorCanvas'][:2]))")
read -r wx wy < <(field "' '.join(map(str, s['window'][:2]))")
expect_pixel "$shots/main_editor_page.png" $((cx - wx + 45)) $((cy - wy + 149)) "#6D2AB8" "editor canvas"

# Name the macro on the canvas's title and press its save button: the file gets it and the
# keyboard page comes back.
xdotool mousemove --sync $((cx + 100)) $((cy + 70)) click 1
sleep 0.3
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "Xvfb macro"
xdotool key Return
read -r bx by bw bh < <(field "' '.join(map(str, s['editor']['hits']['save']))")
xdotool mousemove --sync $((cx + bx + bw / 2)) $((cy + by + bh / 2)) click 1
saved() { grep -q '"Xvfb macro"' "$dir/data/macros.json"; }
wait_for 10 saved || fail "saving from the editor did not write the macro file"
wait_for 10 page_is 0 || fail "saving did not return to the keyboard page"
python3 - "$dir/data/macros.json" <<'EOF' || fail "the saved macro file is not what the window holds"
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
names = [m["name"] for m in data["macros"]]
assert names == ["인사", "Macro 2", "매크로 셋", "Xvfb macro"], names
assert data["profiles"][0]["mappings"] == {"f1": "m1", "a": "m2"}, data["profiles"][0]
EOF
kill -0 "${pids[2]}" || fail "the program ended"
echo "ui_window_xvfb: ok (screenshots in $shots)"
