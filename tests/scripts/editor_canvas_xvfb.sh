#!/usr/bin/env bash
# The macro editor canvas in the whole program on a real X server, driven with the mouse and
# keyboard as a user would: a new macro gets a name, two delays from the add menu and the repeat
# type, and is saved; the macro file and the list hold it, and opening it again shows the same
# nodes. Screenshots of an empty macro, of a long macro over several rows with a selection, and of
# an open inline editor are left in BUILD/ui-screenshots.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
require_tools Xvfb xdotool import convert python3

begin_app_script "$BUILD"

# A long macro of mixed actions, for the several-rows screenshot.
mkdir -p "$dir/data"
python3 - "$dir/data/macros.json" <<'EOF_PY'
import json, sys
acts = []
keys = ["a", "space", "page up", "f12", "ctrl", "num 5", "print screen", "enter"]
for i in range(30):
    k = i % 6
    if k == 0:
        acts.append({"action_type": "key_down", "key": keys[i % len(keys)]})
    elif k == 1:
        acts.append({"action_type": "delay", "ms": 1500 if i in (7, 19) else 250})
    elif k == 2:
        acts.append({"action_type": "key_up", "key": keys[(i - 2) % len(keys)]})
    elif k == 3:
        acts.append({"action_type": "mouse_move_abs", "x": 640 + i, "y": 360 - i})
    elif k == 4:
        acts.append({"action_type": ["mouse_click", "mouse_down", "mouse_up", "wheel"][i % 4],
                     "button": ["left", "right", "middle"][i % 3], "wheel": -1 if i % 2 else 1})
    else:
        acts.append({"action_type": "mouse_move_rel", "x": -5 * i, "y": 0})
data = {"version": 2, "active_profile_id": "p1",
        "profiles": [{"id": "p1", "name": "기본", "mappings": {}}],
        "macros": [{"name": "긴 매크로", "id": "m1", "on_press": acts}]}
json.dump(data, open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False)
EOF_PY

xvfb_pid=
XVFB_SCREEN=1600x1200x24 start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM

state=$dir/ui-state.json
QUILLSTREAM_UI_STATE_FILE=$state "$dir/quillstream" >"$dir/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$state" 2>/dev/null; }
visible_windows() { xdotool search --onlyvisible --name '^Quillstream' 2>/dev/null || true; }
mapped() { [ -n "$(visible_windows)" ] && [ "$(field "s['visible']")" = "True" ]; }
page_is() { [ "$(field "s['stage_page']")" = "$1" ]; }
wait_for 30 mapped || { cat "$dir/app.log"; fail "no visible Quillstream window"; }
win=$(visible_windows | head -n1)
sleep 0.5

# click_canvas X Y: a click at canvas pixels (the canvas's screen place from the state report).
canvas_origin() { field "' '.join(map(str, s['widgets']['macroEditorCanvas'][:2]))"; }
click_canvas() {
  local cx cy
  read -r cx cy < <(canvas_origin)
  xdotool mousemove --sync $((cx + $1)) $((cy + $2)) click 1
  sleep 0.3
}
# hit NAME: the centre "x y" of a control the canvas reports (python expression on s['editor']['hits']).
hit() { field "' '.join(str(v) for v in (lambda r: (r[0] + r[2] // 2, r[1] + r[3] // 2))($1))"; }
click_hit() { local x y; read -r x y < <(hit "$1"); click_canvas "$x" "$y"; }
nodes() { field "json.dumps(s['editor']['tracks'], ensure_ascii=False, sort_keys=True)"; }
editor_shown() { page_is 1 && [ -n "$(field "s['editor']['type']")" ]; }

# pixel FILE X Y: the colour at window coordinates as #RRGGBB.
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 's/.*\(#[0-9A-Fa-f]\{6\}\).*/\1/p' | head -n1
}
# canvas pixel FILE X Y COLOUR WHAT: a canvas pixel of a window screenshot.
expect_canvas_pixel() {
  local cx cy wx wy got
  read -r cx cy < <(canvas_origin)
  read -r wx wy < <(field "' '.join(map(str, s['window'][:2]))")
  got=$(pixel "$1" $((cx - wx + $2)) $((cy - wy + $3)))
  [ "${got^^}" = "${4^^}" ] || fail "$5 at canvas ($2,$3) is $got, expected $4"
}

# expect_canvas_near FILE X Y R G B WHAT: a canvas pixel within 8 of each channel.
expect_canvas_near() {
  local cx cy wx wy got
  read -r cx cy < <(canvas_origin)
  read -r wx wy < <(field "' '.join(map(str, s['window'][:2]))")
  got=$(pixel "$1" $((cx - wx + $2)) $((cy - wy + $3)))
  python3 -c "import sys; g=sys.argv[1].lstrip('#'); c=[int(g[i:i+2],16) for i in (0,2,4)]; w=[int(v) for v in sys.argv[2:5]]; sys.exit(0 if all(abs(a-b)<=8 for a,b in zip(c,w)) else 1)" "$got" "$4" "$5" "$6" ||
    fail "$7 at canvas ($2,$3) is $got, expected about rgb($4,$5,$6)"
}

# --- a new macro --------------------------------------------------------------------------------
read -r nx ny nw nh < <(field "' '.join(map(str, s['widgets']['newMacroButton']))")
xdotool mousemove --sync $((nx + nw / 2)) $((ny + nh / 2)) click 1
wait_for 10 editor_shown || { cat "$dir/app.log"; fail "the new-macro button did not open the canvas"; }
sleep 0.5
import -window "$win" "$shots/editor_empty.png"
[ "$(field "s['editor']['name']")" = "새 매크로" ] || fail "a new macro is not called 새 매크로"
# The current type button is filled #6D2AB8; the empty track shows only its add control.
expect_canvas_pixel "$shots/editor_empty.png" 45 149 "#6D2AB8" "the current type button"
expect_canvas_pixel "$shots/editor_empty.png" 64 358 "#3A255E" "the add control"

click_hit "s['editor']['hits']['title']"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "Canvas macro"
xdotool key Return
sleep 0.3
[ "$(field "s['editor']['name']")" = "Canvas macro" ] || fail "the title editor did not rename the macro"

menu_offers() { [ -n "$(field "s['editor']['hits']['menu'].get('$1', '')")" ]; }
add_delay() { # MS
  click_hit "s['editor']['hits']['plus']['single']"
  wait_for 5 menu_offers delay ||
    fail "the add control did not open its menu"
  click_hit "s['editor']['hits']['menu']['delay']"
  wait_for 10 sh -c "xdotool search --onlyvisible --name '^지연\$' >/dev/null" ||
    fail "the delay item did not ask for the delay"
  sleep 0.3
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 20 "$1"
  xdotool key Return
  sleep 0.5
}
add_delay 120
add_delay 1500
click_hit "s['editor']['hits']['types'][1]" # 반복
expected='{"single": ["delay:120", "delay:1500"]}'
[ "$(nodes)" = "$expected" ] || fail "the canvas shows $(nodes), expected $expected"
[ "$(field "s['editor']['type']")" = "repeat" ] || fail "the type button did not choose repeat"

click_hit "s['editor']['hits']['save']"
saved() { grep -q '"Canvas macro"' "$dir/data/macros.json"; }
wait_for 10 saved || fail "saving from the canvas did not write the macro file"
wait_for 10 page_is 0 || fail "saving did not return to the keyboard page"
python3 - "$dir/data/macros.json" <<'EOF_PY' || fail "the saved macro is not what was edited"
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
m = [m for m in data["macros"] if m["name"] == "Canvas macro"]
assert len(m) == 1, data["macros"]
m = m[0]
assert m["macro_type"] == "repeat", m
assert m["on_press"] == [] and m["on_release"] == [], m
assert [(a["action_type"], a["ms"]) for a in m["while_held"]] == [("delay", 120), ("delay", 1500)], m
EOF_PY
rows=$(field "[r[0] for r in s['lists']['macroList']]")
echo "$rows" | grep -q "Canvas macro" || fail "the list does not show the saved macro: $rows"

# Open it again from the list: the same nodes.
open_row() { # TEXT
  local x y
  read -r x y < <(field "' '.join(str(v) for v in [(r[1] + r[3] // 2, r[2] + r[4] // 2) for r in s['lists']['macroList'] if '$1' in r[0]][0])")
  xdotool mousemove --sync "$x" "$y" click --repeat 2 --delay 80 1
}
open_row "Canvas macro"
wait_for 10 editor_shown || fail "a double-click on the list entry did not open the editor"
[ "$(nodes)" = "$expected" ] || fail "editing again shows $(nodes), expected $expected"
[ "$(field "s['editor']['type']")" = "repeat" ] || fail "editing again shows another type"
[ "$(field "s['editor']['name']")" = "Canvas macro" ] || fail "editing again shows another name"
xdotool key --window "$win" Escape

# --- the long macro: several rows, a selection, an inline editor -------------------------------
open_row "긴 매크로"
wait_for 10 editor_shown || fail "the long macro did not open"
sleep 0.3
[ "$(field "len(s['editor']['tracks']['single'])")" = "30" ] || fail "the long macro does not show 30 nodes"
rows_used=$(field "len(set(r[1] for r in s['editor']['hits']['nodes']))")
[ "$rows_used" -ge 3 ] || fail "30 nodes fill only $rows_used rows"
# Key nodes 2 (a key_up) to 8 (another): a click on a key node selects it, Shift extends.
click_hit "s['editor']['hits']['nodes'][2]"
read -r sx sy < <(hit "s['editor']['hits']['nodes'][8]")
read -r cx cy < <(canvas_origin)
xdotool keydown shift mousemove --sync $((cx + sx)) $((cy + sy)) click 1 keyup shift
sleep 0.5
import -window "$win" "$shots/editor_selection.png"
# A selected key node (node 6, a key_down) shows its cap #321D50 under the selection mark's
# (32, 199, 232) at alpha 48, about #2F3D6D; an unselected one (node 12) its cap #09060F.
read -r kx ky < <(hit "s['editor']['hits']['nodes'][6]")
expect_canvas_near "$shots/editor_selection.png" $((kx - 12)) $((ky + 12)) 47 61 109 "a selected key cap"
read -r kx ky < <(hit "s['editor']['hits']['nodes'][12]")
expect_canvas_near "$shots/editor_selection.png" $((kx - 12)) $((ky + 12)) 9 6 15 "an unselected key cap"

# The delay editor on node 7 (a delay), opened on its number.
read -r dx dy < <(field "' '.join(map(str, (lambda r: (r[0] + r[2] // 2, r[1] + 14))(s['editor']['hits']['nodes'][7])))")
click_canvas "$dx" "$dy"
sleep 0.5
import -window "$win" "$shots/editor_inline_delay.png"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "2.5"
xdotool key Tab
sleep 0.3
import -window "$win" "$shots/editor_inline_next_delay.png"
xdotool key Return
sleep 0.3
[ "$(field "s['editor']['tracks']['single'][7]")" = "delay:2500" ] ||
  fail "typing 2.5 into a 1.5 s delay gave $(field "s['editor']['tracks']['single'][7]")"
kill -0 "$app_pid" || fail "the program ended"
echo "editor_canvas_xvfb: ok (screenshots in $shots)"
