#!/usr/bin/env bash
# Runs every example command of the README as written (board emulator, quillstream-board,
# quillstream-sim), from a folder laid out like a fresh checkout with its build: "build" and
# "examples" as the README names them. Only /tmp/board and /tmp/board-store.txt move into a
# private folder. Each command must end with status 0; the emulator line starts it in the
# background, as in the README.
set -euo pipefail
BUILD=$(cd "$1" && pwd)
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
source "$ROOT/tests/tools/script_lib.sh"

work=$(mktemp -d /tmp/qs-readme-XXXXXX)
emulator_pid=
cleanup() {
  [ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null && wait "$emulator_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
ln -s "$BUILD" "$work/build"
ln -s "$ROOT/examples" "$work/examples"

# Example lines: in the indented blocks, starting with a program of the build, "echo" or an
# environment setting, and not a synopsis (no "[" option brackets). Comments are dropped.
mapfile -t commands < <(sed -n 's/^    \(\(build\/bin\/\|echo \|QUILLSTREAM_EXTRA_PORTS=\).*\)$/\1/p' \
                          "$ROOT/README.md" | grep -v '\[' | sed 's/[[:space:]]*#.*$//')
[ "${#commands[@]}" -ge 6 ] || fail "found only ${#commands[@]} example commands in the README"

cd "$work"
ran=0
for line in "${commands[@]}"; do
  cmd=${line//\/tmp\/board/$work\/board}
  echo "\$ $cmd"
  if [[ "$cmd" == *"&" ]]; then
    eval "${cmd%&} >emulator.out 2>&1 &"
    emulator_pid=$!
    wait_for 20 test -e "$work/board" || { cat emulator.out >&2; fail "the emulator never made its link: $line"; }
  else
    if ! out=$(timeout 60 bash -c "$cmd" 2>&1); then
      echo "$out" >&2
      fail "README example failed: $line"
    fi
    echo "$out" | sed 's/^/    /'
    case "$cmd" in
      *quillstream-sim*--soak*) grep -q ' 0 violations, seed ' <<<"$out" || fail "the soak found a violation: $line" ;;
      *quillstream-sim*) grep -q ' board ' <<<"$out" || fail "the dry run sent nothing to the board: $line" ;;
      *"config get"*) [ -s backup.json ] || fail "config get wrote nothing: $line" ;;
      *identify*) grep -q 'KESTREL_QUILL_STREAM_V1' <<<"$out" || fail "no identity line: $line" ;;
    esac
  fi
  ran=$((ran + 1))
done
# What the board stored came back whole.
python3 - "$work/backup.json" "$ROOT/examples/macros.json" <<'PY'
import json, sys
got, sent = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:3])
names = lambda d: sorted(m["name"] for m in d["macros"])
assert names(got) == names(sent), (names(got), names(sent))
PY
echo "readme_examples: ok ($ran commands)"
