#!/usr/bin/env bash
# The deeply nested macro files that overflowed a 1 MiB stack (a Windows main thread's) now end
# with a clear message: quillstream-sim and quillstream-board refuse them with their error
# status, and the program passes them over at start-up and keeps running.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/tests/tools/script_lib.sh"
FIXTURES=$ROOT/tests/model/data/hostile

dir=$(stage_app "$BUILD")
app_pid=
cleanup() { [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null; rm -rf "$dir"; }
trap cleanup EXIT

for name in nested_arrays nested_coord_meta nested_wrong_field; do
  file=$FIXTURES/$name.json
  set +e
  out=$( (ulimit -s 1024; echo "t:10" | "$BUILD/bin/quillstream-sim" --no-board --macros "$file" -) 2>&1)
  status=$?
  set -e
  [ "$status" -eq 2 ] || { echo "$out" >&2; fail "quillstream-sim on $name: status $status, not 2"; }
  grep -q "nested more than 64 levels" <<<"$out" || { echo "$out" >&2; fail "quillstream-sim on $name: no clear message"; }

  set +e
  out=$( (ulimit -s 1024; "$BUILD/bin/quillstream-board" --port "$dir/no-board" config put "$file") 2>&1)
  status=$?
  set -e
  [ "$status" -eq 1 ] || { echo "$out" >&2; fail "quillstream-board on $name: status $status, not 1"; }
  grep -q "nested more than 64 levels" <<<"$out" || { echo "$out" >&2; fail "quillstream-board on $name: no clear message"; }
done

# The program: the files it reads at start-up (the legacy files it would migrate, in its own
# folder and in the working folder) are the crash fixtures, so it passes them over, starts from
# the shipped defaults and keeps running. (The main window reads the macro file through the same
# loader, which tests/model proves on a 1 MiB stack.)
for target in macros.json macros.backup.json; do
  cp "$FIXTURES/nested_coord_meta.json" "$dir/$target"
done
mkdir -p "$dir/cwd"
cp "$FIXTURES/nested_arrays.json" "$dir/cwd/macros.json"
export QT_QPA_PLATFORM=offscreen
(cd "$dir/cwd"; ulimit -s 1024; exec "$dir/quillstream" --tray) >"$dir/app.log" 2>&1 &
app_pid=$!
wait_for 20 test -e "$dir/data/.VELDRAN.Quillstream.lock" || { cat "$dir/app.log" >&2; fail "the program did not get as far as the instance check"; }
sleep 2
kill -0 "$app_pid" 2>/dev/null || { cat "$dir/app.log" >&2; fail "the program ended under a 1 MiB stack"; }
cmp -s "$dir/defaults/macros.json" "$dir/data/macros.json" || fail "the macro file is not the shipped defaults"
[ ! -e "$dir/data/macros.backup.json" ] || fail "a nested legacy backup was brought over"
cmp -s "$FIXTURES/nested_coord_meta.json" "$dir/macros.json" || fail "a legacy file was changed"
(cd "$dir/cwd"; ulimit -s 1024; timeout 20 "$dir/quillstream") || fail "a second copy under a 1 MiB stack did not end with status 0"
echo "deep_nesting_stack: ok"
