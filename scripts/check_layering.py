#!/usr/bin/env python3
"""Fails when a source file reaches into a layer above its own.

The layers under src/ build on each other in one direction:
platform <- model <- device <- coords <- input <- engine <- update <- ui <- app. A file may include headers
of its own layer and of the layers below it, never of one above. Besides that:
- the product never includes the simulated desktop (src/platform/sim) or anything under tools/;
- only files inside a win32/ folder include <windows.h> (or another Windows SDK header).

Usage: check_layering.py [ROOT]   (ROOT defaults to the repository this script lives in)
Exit status 0 when the tree keeps the rules, 1 with one line per broken include otherwise.
"""

import pathlib
import re
import sys

LAYERS = ["platform", "model", "device", "coords", "input", "engine", "update", "ui", "app"]
RANK = {name: i for i, name in enumerate(LAYERS)}

# Folders whose code is not part of the program: they may include any layer.
SIMULATOR_DIRS = ("platform/sim/",)

WINDOWS_HEADERS = {
    "windows.h", "winuser.h", "dwmapi.h", "setupapi.h", "shellscalingapi.h", "shlobj.h",
    "devguid.h", "winreg.h", "shellapi.h", "winbase.h",
}

QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s+<([^>]+)>")


def layer_of(rel: str) -> str | None:
    """The layer of a path relative to src/ ("main.cpp" belongs to the program, like app)."""
    first = rel.split("/", 1)[0]
    if first in RANK:
        return first
    if rel == "main.cpp":
        return "app"
    return None


def check_file(path: pathlib.Path, rel: str) -> list[str]:
    problems = []
    own = layer_of(rel)
    in_simulator = rel.startswith(SIMULATOR_DIRS)
    in_win32 = "/win32/" in f"/{rel}"
    try:
        lines = path.read_text(encoding="utf-8").splitlines()
    except (OSError, UnicodeDecodeError) as err:
        return [f"src/{rel}: cannot read ({err})"]
    for number, line in enumerate(lines, start=1):
        where = f"src/{rel}:{number}"
        angled = ANGLED.match(line)
        if angled:
            header = angled.group(1).lower()
            if header in WINDOWS_HEADERS and not in_win32:
                problems.append(f"{where}: <{angled.group(1)}> outside a win32/ folder")
            continue
        quoted = QUOTED.match(line)
        if not quoted:
            continue
        target = quoted.group(1)
        target_layer = layer_of(target)
        if target_layer is None:
            if "/" in target:
                problems.append(f"{where}: \"{target}\" is not a header of src/ "
                                "(the program does not include tools or tests)")
            continue
        if target.startswith(SIMULATOR_DIRS) and not in_simulator:
            problems.append(f"{where}: \"{target}\" is the simulated desktop, "
                            "which the program never links")
            continue
        if own is not None and not in_simulator and RANK[target_layer] > RANK[own]:
            problems.append(f"{where}: {own} includes \"{target}\" from the higher layer "
                            f"{target_layer}")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parents[1]
    src = root / "src"
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        problems += check_file(path, path.relative_to(src).as_posix())
    for line in problems:
        print(line)
    if problems:
        print(f"layering: {len(problems)} include(s) break the layer order "
              f"({' <- '.join(LAYERS)})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
