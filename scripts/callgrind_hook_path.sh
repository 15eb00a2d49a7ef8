#!/usr/bin/env bash
# The keyboard hook's decision pass for an ordinary key and for a "once" trigger press, in
# callgrind instructions per hook call (repeatable) and in time (bench_hook_path, one run), with
# the ratio of each.
# usage: scripts/callgrind_hook_path.sh [BUILD_DIR] [PASSES]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
PASSES=${2:-200}
command -v valgrind >/dev/null || { echo "valgrind is not installed (apt-get install valgrind)" >&2; exit 2; }
cmake --build "$BUILD" -j2 --target bench_hook_path bench_hook_path_instructions >/dev/null
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

per_call() {
    local kind=$1
    local calls
    calls=$(valgrind --tool=callgrind --collect-atstart=no --separate-threads=yes \
        --callgrind-out-file="$OUT/$kind.%p" "$BUILD/bench/bench_hook_path_instructions" \
        "$kind" "$PASSES" 2>/dev/null | awk '/^hook calls/ {print $3}')
    # The hook's own thread is the program's first: its file ends in "-01".
    local totals
    totals=$(awk '/^(summary|totals):/ {print $2; exit}' "$OUT/$kind".*-01)
    python3 -c "print(f'{$totals / $calls:.0f}')"
}

ordinary=$(per_call ordinary)
once=$(per_call once)
echo "instructions per hook call: ordinary key $ordinary, once trigger press $once," \
     "ratio $(python3 -c "print(f'{$once / $ordinary:.1f}')")"
"$BUILD/bench/bench_hook_path" \
    --benchmark_filter='^BM_(OrdinaryKeyDecisionPass|OnceTriggerPressDecisionPass)(/|$)' \
    --benchmark_format=json 2>/dev/null | python3 -c '
import json, sys
runs = {b["name"].split("/")[0]: b for b in json.load(sys.stdin)["benchmarks"]}
o = runs["BM_OrdinaryKeyDecisionPass"]["median_us"]
t = runs["BM_OnceTriggerPressDecisionPass"]["median_us"]
print(f"median per hook call (one run): ordinary key {o:.2f} us, once trigger press {t:.2f} us, ratio {t / o:.1f}")
'
