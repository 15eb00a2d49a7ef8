#!/usr/bin/env bash
# The layering check (scripts/check_layering.py) on small trees of its own: each case lays out
# one include and says whether the check must pass or fail, then the real tree must pass.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
CHECK="$ROOT/scripts/check_layering.py"

work=$(mktemp -d /tmp/qs-layering-XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
# expect | file under src/ | the line it holds
cases=(
  "pass|engine/runner.cpp|#include \"model/macro_model.h\""
  "pass|model/store.cpp|#include \"model/json_reader.h\""
  "pass|main.cpp|#include \"ui/main_window.h\""
  "pass|platform/sim/desktop.cpp|#include \"engine/macro_controller.h\""
  "pass|platform/win32/chrome.cpp|#include <windows.h>"
  "fail|model/store.cpp|#include \"engine/macro_controller.h\""
  "fail|platform/clock.cpp|#include \"model/app_paths.h\""
  "fail|ui/theme.cpp|#include \"app/app_paths.h\""
  "fail|device/link.cpp|#include \"platform/sim/sim_desktop.h\""
  "fail|engine/core.cpp|#include \"board_emulator/board_emulator.h\""
  "fail|ui/chrome.cpp|#include <windows.h>"
  "fail|platform/posix/chrome.cpp|#include <dwmapi.h>"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r expect file line <<<"$entry"
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/src/$(dirname "$file")"
  printf '%s\n' "$line" >"$tree/src/$file"
  if python3 "$CHECK" "$tree" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$expect" ]; then
    echo "FAIL: src/$file with '$line': the check answered $got, expected $expect"
    cat "$work/out"
    failures=$((failures + 1))
  fi
done

if ! python3 "$CHECK" "$ROOT" >"$work/out" 2>&1; then
  echo "FAIL: the source tree breaks the layer order:"
  cat "$work/out"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "layering check: ${#cases[@]} cases and the source tree as expected"
