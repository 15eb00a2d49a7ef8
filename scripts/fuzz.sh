#!/usr/bin/env bash
# Builds the fuzz targets with clang (-fsanitize=fuzzer,address,undefined) in build-fuzz/ and
# runs each for the given time, one after the other, starting from its seed corpus in
# fuzz/corpus/<target>/. New inputs go to build-fuzz/corpus/<target>/ (the seeds stay as they
# are); a crash, leak or time-out leaves its input in build-fuzz/artifacts/<target>/ and ends
# the script with status 1. Copy such an input into fuzz/corpus/<target>/ once it is mended, so
# the test command replays it from then on.
#
#   bash scripts/fuzz.sh [SECONDS-PER-TARGET] [TARGET...]      (default 60 s, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
shift || true
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  # Every target there is: one fuzz/fuzz_<name>.cpp each.
  for f in fuzz/fuzz_*.cpp; do TARGETS+=("$(basename "$f" .cpp | sed 's/^fuzz_//')"); done
fi

bash scripts/setup.sh
BUILD=build-fuzz
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQS_CORE_ONLY=ON -DQS_FUZZ=ON -DQS_BUILD_TESTS=OFF -DQS_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD" -j2 --target $(printf 'qs_fuzz_%s ' "${TARGETS[@]}")

status=0
for t in "${TARGETS[@]}"; do
  mkdir -p "$BUILD/corpus/$t" "$BUILD/artifacts/$t"
  echo "== $t: ${SECONDS_EACH}s"
  log="$BUILD/artifacts/$t/fuzz.log"
  if ! "$BUILD/fuzz/qs_fuzz_$t" "$BUILD/corpus/$t" "fuzz/corpus/$t" \
      -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$BUILD/artifacts/$t/" -print_final_stats=1 >"$log" 2>&1; then
    status=1
    echo "$t: FAILED, see $log" >&2
    grep -E "ERROR|SUMMARY|artifact" "$log" | head -20 >&2 || true
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|#[0-9]+ *DONE" "$log" || true
done
exit $status
