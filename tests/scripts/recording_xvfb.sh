#!/usr/bin/env bash
# Live recording and the coordinate capture in the whole program on a real X server. The X
# server gives the program no global hooks, so recording listens to the program's own window:
# a new macro is opened, recording starts from the add menu, "hi" is typed with xdotool into
# the window and the stop control ends it; the track holds the four key actions with measured
# delays between them, and the stop click is not among them. A coordinate capture then follows
# the pointer with its overlay and takes the next click. Saving stores all of it. Screenshots of
# the recording state and of the capture overlay are left in BUILD/ui-screenshots.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
require_tools Xvfb xdotool import python3

begin_app_script "$BUILD"
# RECORDING_DESKTOP=x11: the program keeps its X11 desktop, so recording listens through the
# global input of the X server instead of its own window (recording_x11_xvfb.sh).
shot_suffix=
if [ "${RECORDING_DESKTOP:-}" = x11 ]; then
  unset QUILLSTREAM_DESKTOP
  shot_suffix=_x11
fi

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

canvas_origin() { field "' '.join(map(str, s['widgets']['macroEditorCanvas'][:2]))"; }
click_canvas() {
  local cx cy
  read -r cx cy < <(canvas_origin)
  xdotool mousemove --sync $((cx + $1)) $((cy + $2)) click 1
  sleep 0.3
}
hit() { field "' '.join(str(v) for v in (lambda r: (r[0] + r[2] // 2, r[1] + r[3] // 2))($1))"; }
click_hit() { local x y; read -r x y < <(hit "$1"); click_canvas "$x" "$y"; }
nodes() { field "json.dumps(s['editor']['tracks']['single'])"; }
editor_shown() { page_is 1 && [ -n "$(field "s['editor']['type']")" ]; }
recording() { [ "$(field "s['editor']['recording']")" = "$1" ]; }
capturing() { [ "$(field "s['editor']['capture']")" = "$1" ]; }
# The waits below take a command that reads the state afresh on every try.
menu_offers() { [ -n "$(field "s['editor']['hits']['menu'].get('$1', '')")" ]; }
track_has_at_least() { [ "$(field "len(s['editor']['tracks']['single'])")" -ge "$1" ]; }
overlay_reads() { [ "$(field "s['editor']['overlay'][4]")" = "$1" ]; }
open_menu() {
  click_hit "s['editor']['hits']['plus']['single']"
  wait_for 5 menu_offers "$1" ||
    fail "the add control did not open its menu"
}

read -r nx ny nw nh < <(field "' '.join(map(str, s['widgets']['newMacroButton']))")
xdotool mousemove --sync $((nx + nw / 2)) $((ny + nh / 2)) click 1
wait_for 10 editor_shown || { cat "$dir/app.log"; fail "the new-macro button did not open the canvas"; }
sleep 0.5

# --- recording ------------------------------------------------------------------------------------
open_menu record
click_hit "s['editor']['hits']['menu']['record']"
wait_for 5 recording single || fail "the record item did not start a recording"
sleep 0.4 # past the moment in which the starting click is ignored
xdotool type --delay 150 "hi"
wait_for 5 track_has_at_least 7 ||
  fail "typing hi into the window recorded $(nodes)"
import -window "$win" "$shots/editor_recording$shot_suffix.png"
click_hit "s['editor']['hits']['plus']['single']" # the stop control
wait_for 5 recording "" || fail "the stop control did not end the recording"
sleep 0.3
python3 - "$(nodes)" <<'EOF_PY' || fail "the recorded track is $(nodes)"
import json, sys
nodes = json.loads(sys.argv[1])
keys = [n for n in nodes if not n.startswith("delay:")]
assert keys == ["key_down:h", "key_up:h", "key_down:i", "key_up:i"], nodes
# A delay with the measured gap stands between every two recorded actions.
assert len(nodes) == 7, nodes
for i, n in enumerate(nodes):
    assert n.startswith("delay:") == (i % 2 == 1), nodes
    if n.startswith("delay:"):
        assert 0 < int(n[6:]) < 5000, nodes
EOF_PY

# --- coordinate capture -------------------------------------------------------------------------
open_menu move_abs
click_hit "s['editor']['hits']['menu']['move_abs']"
wait_for 5 capturing single || fail "the move item did not start a capture"
read -r cx cy < <(canvas_origin)
tx=$((cx + 520)); ty=$((cy + 420))
xdotool mousemove --sync "$tx" "$ty"
sleep 0.4
wait_for 5 overlay_reads "$tx, $ty" ||
  fail "the overlay shows $(field "s['editor'].get('overlay')") for the pointer at $tx, $ty"
read -r ox oy ow oh < <(field "' '.join(map(str, s['editor']['overlay'][:4]))")
[ "$ox" -eq $((tx + 18)) ] && [ "$oy" -eq $((ty + 18)) ] && [ "$ow" -eq 138 ] && [ "$oh" -eq 52 ] ||
  fail "the overlay is at $ox,$oy ${ow}x$oh for the pointer at $tx,$ty"
import -window root "$shots/editor_capture_overlay$shot_suffix.png"
xdotool click 1
wait_for 5 capturing "" || fail "a click did not end the capture"
sleep 0.3
[ "$(field "s['editor']['tracks']['single'][-1]")" = "mouse_move_abs:$tx,$ty" ] ||
  fail "the capture appended $(field "s['editor']['tracks']['single'][-1]")"
[ -z "$(field "s['editor'].get('overlay', '')")" ] || fail "the overlay stays after the capture"

# --- saving ----------------------------------------------------------------------------------------
click_hit "s['editor']['hits']['save']"
wait_for 10 page_is 0 || fail "saving did not return to the keyboard page"
python3 - "$dir/data/macros.json" "$tx" "$ty" <<'EOF_PY' || fail "the saved macro is not what was recorded"
import json, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
assert len(data["macros"]) == 1, data["macros"]
acts = data["macros"][0]["on_press"]
kinds = [(a["action_type"], a.get("key", "")) for a in acts if a["action_type"] != "delay"]
assert kinds == [("key_down", "h"), ("key_up", "h"), ("key_down", "i"), ("key_up", "i"),
                 ("mouse_move_abs", "")], acts
delays = [a["ms"] for a in acts if a["action_type"] == "delay"]
assert len(delays) >= 3 and all(d > 0 for d in delays), acts
move = acts[-1]
assert (move["x"], move["y"]) == (int(sys.argv[2]), int(sys.argv[3])), move
EOF_PY
kill -0 "$app_pid" || fail "the program ended"
echo "recording_xvfb: ok (screenshots in $shots)"
