#!/usr/bin/env bash
# The keyboard page on a real X server: a macro dragged with the mouse (xdotool) from the macro
# list onto the G key is mapped there: the key shows it, the macro file holds the mapping and the
# engine's armed list (in the diagnostic trace) holds the macro under "g". Screenshots of the
# keyboard page with a few mappings are left in BUILD/ui-screenshots for a person to look at.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
require_tools Xvfb xdotool import convert python3
EMU=$BUILD/bin/quillstream-board-emulator
[ -x "$EMU" ] || fail "$EMU is not built"

begin_app_script "$BUILD"

# The list shows mapped macros first, then the others by name: "인사", "열두글자가넘는아주긴매크로이름입니다",
# "휠 매크로", then "Macro 2" (row 3) and "매크로 셋".
mkdir -p "$dir/data"
cat >"$dir/data/macros.json" <<'JSON'
{
  "version": 2,
  "active_profile_id": "p1",
  "profiles": [
    {"id": "p1", "name": "기본", "mappings": {"f1": "m1", "shift": "m4", "wheel up": "m5"}},
    {"id": "p2", "name": "게임", "mappings": {}}
  ],
  "macros": [
    {"name": "인사", "id": "m1", "on_press": [{"action_type": "key_tap", "key": "h"}]},
    {"name": "Macro 2", "id": "m2"},
    {"name": "매크로 셋", "id": "m3"},
    {"name": "열두글자가넘는아주긴매크로이름입니다", "id": "m4"},
    {"name": "휠 매크로", "id": "m5"}
  ]
}
JSON

"$EMU" --link "$dir/board" >"$dir/emulator.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "$dir/board" || { cat "$dir/emulator.log"; fail "the emulator did not start"; }

xvfb_pid=
XVFB_SCREEN=1600x1200x24 start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM

state=$dir/ui-state.json
QUILLSTREAM_UI_STATE_FILE=$state QUILLSTREAM_EXTRA_PORTS=$dir/board \
  "$dir/quillstream" >"$dir/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)

field() { python3 -c "import json,sys; s=json.load(open(sys.argv[1])); print($1)" "$state" 2>/dev/null; }
visible_windows() { xdotool search --onlyvisible --name '^Quillstream' 2>/dev/null || true; }
window_shown() { [ -n "$(visible_windows)" ] && [ "$(field "s['visible']")" = "True" ] &&
  [ -n "$(field "s['widgets']['keyboardMap']")" ]; }
wait_for 30 window_shown || { cat "$dir/app.log"; fail "no visible Quillstream window"; }
win=$(visible_windows | head -n1)
sleep 0.5

read -r lx ly lw lh < <(field "' '.join(map(str, s['widgets']['macroList']))")
read -r kx ky kw kh < <(field "' '.join(map(str, s['widgets']['keyboardMap']))")
# A design-canvas point of the keyboard map on the screen (the canvas is 960 x 720, scaled to
# fit the widget, centred horizontally, top-aligned).
canvas_to_screen() {
  python3 -c "
import sys
kx, ky, kw, kh, cx, cy = map(float, sys.argv[1:])
scale = min(kw / 960, kh / 720)
xoff = (kw - 960 * scale) / 2
print(int(round(kx + xoff + cx * scale)), int(round(ky + cy * scale)))" "$kx" "$ky" "$kw" "$kh" "$1" "$2"
}
# The G key's centre: keyboard panel (246 + 17, 129 + 14.5), panel origin (12, 40), content 24
# below the canvas top.
read -r gx gy < <(canvas_to_screen $((246 + 17 + 12)) $((129 + 14 + 40 + 24)))
# Row 3 of the list, 44 px per row.
row_x=$((lx + lw / 2))
row_y=$((ly + 3 * 44 + 22))

import -window "$win" "$shots/keyboard_page_before.png"

# Press on the row, move a little (start the drag), travel to the key in steps, release.
xdotool mousemove --sync "$row_x" "$row_y"
sleep 0.2
xdotool mousedown 1
sleep 0.2
for step in 1 2 3 4 5 6; do
  xdotool mousemove --sync $((row_x + step * 4)) $((row_y + step * 2))
  sleep 0.05
done
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove --sync $((row_x + (gx - row_x) * step / 10)) $((row_y + (gy - row_y) * step / 10))
  sleep 0.08
done
sleep 0.3
xdotool mouseup 1

mapped_in_file() {
  python3 - "$dir/data/macros.json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
m = data["profiles"][0]["mappings"]
sys.exit(0 if m.get("g") == "m2" else 1)
PY
}
wait_for 10 mapped_in_file || { cat "$dir/app.log"; cat "$dir/data/macros.json"; fail "the drop did not map Macro 2 to g in the macro file"; }
python3 - "$dir/data/macros.json" <<'PY' || fail "the other mappings changed"
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
assert data["profiles"][0]["mappings"] == {"f1": "m1", "shift": "m4", "wheel up": "m5", "g": "m2"}, data["profiles"][0]
assert data["profiles"][1]["mappings"] == {}, data["profiles"][1]
PY

trace=$dir/data/logs/profile_hotkey_trace.log
armed() { grep -q 'set_macros count=4 armed=.*g:m2' "$trace"; }
wait_for 10 armed || { tail -n 20 "$trace"; fail "the engine's armed list does not hold m2 on g"; }
echo "trace: $(grep 'set_macros count=4' "$trace" | tail -n1 | cut -c1-200)"

sleep 0.5
import -window "$win" "$shots/keyboard_page_mapped.png"
# The mapped G key carries the accent bar (theme accent #20C7F2) 4 px above its bottom edge.
wx=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p')
read -r winx winy <<<"$wx"
read -r bx by < <(canvas_to_screen $((246 + 17 + 12)) $((129 + 29 - 5 + 40 + 24)))
colour=$(convert "$shots/keyboard_page_mapped.png" -crop "1x1+$((bx - winx))+$((by - winy))" -depth 8 txt:- |
  sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n1)
python3 - "$colour" <<'PY' || fail "the G key shows no mapping (colour #$colour at its accent bar)"
import sys
c = sys.argv[1]
r, g, b = int(c[0:2], 16), int(c[2:4], 16), int(c[4:6], 16)
assert b > 150 and g > 120 and r < 110, c
PY
# The keyboard page alone.
convert "$shots/keyboard_page_mapped.png" -crop "${kw}x${kh}+$((kx - winx))+$((ky - winy))" +repage \
  "$shots/keyboard_map_mapped.png"

# The profile box: open its list, click the down arrow of the first row. The rows swap in the
# file, the active profile stays, and the list stays open.
read -r cx cy cw ch < <(field "' '.join(map(str, s['widgets']['profileCombo']))")
xdotool mousemove --sync $((cx + cw / 2)) $((cy + ch / 2)) click 1
list_open() { [ -n "$(field "s['widgets'].get('profileComboList', '')")" ]; }
wait_for 10 list_open || { import -window root "$shots/profile_list_failed.png"; cat "$state"; fail "the profile list did not open"; }
sleep 0.3
read -r vx vy vw vh < <(field "' '.join(map(str, s['widgets']['profileComboList']))")
# The rows' area: rows are 32 px high; the down button (12 … 16 px) ends 7 px inside the row's
# right edge.
xdotool mousemove --sync $((vx + vw - 7 - 7)) $((vy + 16)) click 1
reordered() {
  python3 - "$dir/data/macros.json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
sys.exit(0 if [p["id"] for p in data["profiles"]] == ["p2", "p1"] and data["active_profile_id"] == "p1" else 1)
PY
}
wait_for 10 reordered || { python3 -m json.tool "$dir/data/macros.json" | head -20; fail "the arrow did not move the profile"; }
sleep 0.5
list_open || fail "the profile list closed after an arrow click"
import -window root "$shots/profile_list_reordered.png"
xdotool key Escape
sleep 0.3
kill -0 "$app_pid" || fail "the program ended"
echo "ui_keyboard_map_xvfb: ok (screenshots in $shots)"
