#!/usr/bin/env bash
# Fails when a C++ file of ours differs from what .clang-format makes of it. clang-format 16 is
# the first of Debian's to insert the braces the house style wants around every if/for body.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.h' | grep -v '^build')
[ ${#files[@]} -eq 0 ] && exit 0
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-16}
"$CLANG_FORMAT" --dry-run -Werror "${files[@]}"
