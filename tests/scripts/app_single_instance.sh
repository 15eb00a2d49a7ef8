#!/usr/bin/env bash
# Two real copies of the program: the second ends with status 0 and the first is asked to show
# itself; a second start with "--tray" ends silently.
set -euo pipefail
BUILD=$1
source "$(dirname "$0")/../tools/script_lib.sh"

dir=$(stage_app "$BUILD")
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$dir"; }
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen

"$dir/quillstream" --tray >"$dir/first.log" 2>&1 &
pids+=($!)
first=$!
wait_for 20 test -e "$dir/data/.VELDRAN.Quillstream.lock" || fail "first copy never claimed the instance"
sleep 1
kill -0 "$first" || fail "first copy ended on its own"

timeout 20 "$dir/quillstream" " --TRAY " || fail "second copy with --tray did not exit 0"
sleep 0.5
grep -q "show request served" "$dir/first.log" && fail "a --tray start showed the first copy"

timeout 20 "$dir/quillstream" || fail "second copy did not exit 0"
wait_for 10 grep -q "show request served" "$dir/first.log" || fail "first copy never received the show request"
kill -0 "$first" || fail "first copy ended after the show request"
echo "app_single_instance: ok"
