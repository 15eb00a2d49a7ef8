#!/usr/bin/env bash
# The update replacer under Wine, with the program and the download in folders whose names hold
# characters that no single code page has and that mean something to cmd (é, !, &, ^, Hangul):
# the replacer probe of the cross build (tests/wine/replacer_probe.cpp) writes apply_update.cmd
# and starts cmd with the paths in its environment, as the program does before it quits.
#  1. The new executable must end up in place and be started; download and script must go.
#  2. The program is still running while the script copies (a copy over a running program
#     fails under Wine as on Windows): the old program must be started again, and the download
#     and the script must go all the same.
#
# Wine's cmd is not Windows' cmd, and tests/update holds the script's text as a table test:
# - it reads a "%" inside an inserted value again (it drops a lone one and expands %NAME%),
#   which Windows' cmd does not, so the folders here hold no "%";
# - its tasklist lists nothing and it has no timeout, so the script does not wait: in run 1 the
#   program is not running at all, in run 2 it stays on for 20 s, past both copies;
# - it keeps the script open until it ends, so the script's last line cannot remove the emptied
#   folder here (the program clears such a folder at its next start).
#
# Usage: update_replacer_wine.sh NATIVE-BUILD-DIR   (the cross build: $QS_CROSS_BUILD_DIR or build-mingw)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CROSS=${QS_CROSS_BUILD_DIR:-$ROOT/build-mingw}
source "$ROOT/tests/tools/script_lib.sh"

skip() { echo "SKIP: $*"; exit 77; }
for tool in wine wineserver; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup.sh installs it)"
done
PROBE=$CROSS/bin/quillstream-wine-replacer.exe
[ -f "$PROBE" ] || fail "$PROBE is not built (scripts/test.sh builds it in the cross build)"

tmp=$(mktemp -d /tmp/qs-replacer-XXXXXX)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# A fresh prefix of this run alone and its one wineserver, stopped by its pid at the end.
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine turns the arguments into Windows text by the locale; the paths below are UTF-8.
export LC_ALL=C.UTF-8
mkdir -p "$WINEPREFIX"
wineserver -f -p >/dev/null 2>&1 </dev/null &
server_pid=$!
if ! timeout 240 wine wineboot -i >"$tmp/wineboot.log" 2>&1; then
  tail -20 "$tmp/wineboot.log" >&2 || true
  skip "Wine cannot start here (wineboot failed)"
fi

program_dir="$tmp/Programs é!&^ 한글 (x86)/Quillstream"
download_dir="$tmp/Temp Jos é! 임시/quillstream_update_a1b2c3"
mkdir -p "$program_dir" "$download_dir"
cp "$PROBE" "$program_dir/Quillstream.exe"
cp "$PROBE" "$tmp/new.exe"
printf 'QS-NEW-BUILD' >>"$tmp/new.exe"
cp "$tmp/new.exe" "$download_dir/Quillstream.exe.new"

win() { local p="Z:$1"; echo "${p//\//\\}"; }
out=$(timeout 120 wine "$PROBE" launch "$(win "$program_dir/Quillstream.exe")" \
  "$(win "$download_dir/Quillstream.exe.new")" 2>"$tmp/probe.err") ||
  { cat "$tmp/probe.err" >&2; fail "the probe did not start the replacer: $out"; }
[[ "$out" == launched* ]] || fail "the probe did not start the replacer: $out"

wait_for 120 test -s "$program_dir/started.txt" ||
  fail "nothing was started in the program's folder: $(ls -la "$program_dir" "$download_dir" 2>&1)"
[ "$(cat "$program_dir/started.txt")" = new ] ||
  fail "the program started is not the new one: $(cat "$program_dir/started.txt")"
cmp -s "$program_dir/Quillstream.exe" "$tmp/new.exe" || fail "the new executable is not in place"
# The download and the script go once the program is started (the folder too, where cmd lets go
# of the script before its last line ends).
gone() { [ ! -e "$download_dir" ] || [ -z "$(ls -A "$download_dir")" ]; }
wait_for 60 gone || fail "the download or the script stayed behind: $(ls -la "$download_dir" 2>&1)"
others=$(ls -A "$(dirname "$download_dir")" | grep -vxF "$(basename "$download_dir")" || true)
[ -z "$others" ] || fail "something else stayed in the temporary folder: $others"
if [ -e "$download_dir" ]; then folder="the emptied folder stays for the next start"; else folder="its folder is gone"; fi
echo "ok: the replacer put the new executable in place and started it; $folder"

# Both copies fail: the program (the old build, in place again) is still running while the
# script copies. It lingers 20 s after starting the replacer, long past both attempts.
cp "$PROBE" "$program_dir/Quillstream.exe"
rm -f "$program_dir/started.txt"
rm -rf "$download_dir"
mkdir -p "$download_dir"
cp "$tmp/new.exe" "$download_dir/Quillstream.exe.new"
out=$(timeout 120 wine "$program_dir/Quillstream.exe" launch "$(win "$program_dir/Quillstream.exe")" \
  "$(win "$download_dir/Quillstream.exe.new")" 20000 2>"$tmp/probe.err") ||
  { cat "$tmp/probe.err" >&2; fail "the probe did not start the replacer: $out"; }
[[ "$out" == launched* ]] || fail "the probe did not start the replacer: $out"
wait_for 60 test -s "$program_dir/started.txt" || fail "the old program was not started again"
[ "$(cat "$program_dir/started.txt")" = old ] ||
  fail "the program started is not the old one: $(cat "$program_dir/started.txt")"
cmp -s "$program_dir/Quillstream.exe" "$PROBE" || fail "the old executable was changed"
wait_for 60 gone || fail "after the failed copies the download or the script stayed: $(ls -la "$download_dir" 2>&1)"
echo "PASS: the new executable in place and started; after failed copies the old one started again and nothing left but an empty folder at most"
