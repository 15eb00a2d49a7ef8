#!/usr/bin/env bash
# A settings file cut short while it said "no autostart", at a start by hand on a private Xvfb:
# the program starts on the defaults, keeps the damaged file aside (data/settings.unreadable.json)
# and in place, shows one warning, and registers no autostart task (the stand-in of schtasks
# keeps what it registers in a folder of the test's own). A screenshot of the warning goes to
# $BUILD/ui-screenshots/unreadable_settings_warning.png for a person to look at.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
[ -x "$BUILD/bin/quillstream" ] || fail "build the program first"

begin_app_script "$BUILD"
mkdir -p "$dir/data"
damaged='{
  "windows_startup_enabled": false,
  "debug_logg'
printf '%s' "$damaged" >"$dir/data/settings.json"

xvfb_pid=
start_xvfb "$dir/xvfb.log" xdotool getmouselocation
pids+=("$xvfb_pid")
unset QT_QPA_PLATFORM

state=$dir/ui-state.json
QUILLSTREAM_UI_STATE_FILE=$state QUILLSTREAM_TASK_RECORD_DIR=$dir/tasks \
  "$dir/quillstream" >"$dir/app.log" 2>&1 &
app=$!
pids+=("$app")
trace=$dir/data/logs/profile_hotkey_trace.log

warning_windows() { xdotool search --onlyvisible --name '^경고$' 2>/dev/null || true; }
warning_shown() { [ -n "$(warning_windows)" ]; }
wait_for 60 warning_shown || { cat "$dir/app.log"; fail "no warning about the settings file"; }
box=$(warning_windows | head -n1)
sleep 0.3
import -window "$box" "$shots/unreadable_settings_warning.png"
[ "$(warning_windows | wc -l)" -eq 1 ] || fail "more than one warning window"

# The moment the task would have been registered has passed: the trace says it was held.
wait_for 20 grep -q "startup_task_held reason=settings_unreadable" "$trace" ||
  { cat "$trace" 2>/dev/null; fail "the trace has no held autostart task"; }
grep -q "settings_unreadable startup_task=held" "$trace" || fail "the trace has no settings report"
sleep 2 # a change started anyway would have written its record by now
[ ! -e "$dir/tasks/Quillstream_Auto_Start.xml" ] || fail "an autostart task was registered"
if grep -q "startup_task_register" "$trace"; then fail "the trace shows a task registration"; fi

# The damaged file is kept aside, byte for byte, and left in place.
[ -f "$dir/data/settings.unreadable.json" ] || { ls -la "$dir/data"; fail "the damaged file was not kept aside"; }
[ "$(cat "$dir/data/settings.unreadable.json")" = "$damaged" ] || fail "the kept copy differs from the damaged file"
[ "$(cat "$dir/data/settings.json")" = "$damaged" ] || fail "the damaged file was changed before the user saved"

# Dismiss the warning; the program goes on and ends the orderly way.
xdotool windowactivate --sync "$box" key Return 2>/dev/null || xdotool key Return
no_warning() { ! warning_shown; }
wait_for 10 no_warning || fail "the warning did not close"
kill -TERM "$app"
ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for 20 ended || fail "SIGTERM did not end the program"
[ ! -e "$dir/tasks/Quillstream_Auto_Start.xml" ] || fail "an autostart task was registered at the end"
echo "warning screenshot: $shots/unreadable_settings_warning.png"
echo "unreadable_settings_xvfb: ok"
