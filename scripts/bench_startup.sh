#!/usr/bin/env bash
# Start to first paint of the program against a bare Qt window of the same size, 20 alternated
# runs on one private Xvfb display; prints both medians and their ratio.
# usage: scripts/bench_startup.sh [BUILD_DIR] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
shift || true
cmake --build "$BUILD" -j2 --target quillstream bench_startup_bare_window >/dev/null
exec python3 bench/startup/bench_startup.py "$BUILD" "$@"
