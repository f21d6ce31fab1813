#!/usr/bin/env python3
"""Fails on an include of src/ that reaches a folder its own folder may not use.

Every `#include "velkarn/<folder>/..."` in src/ is read; a folder may include itself and the
folders listed for it below (and, through them, nothing more: the list is the whole allowance).
Prints file:line for each include the graph does not allow and exits 1.
"""
import pathlib
import re
import sys

# Each folder and the folders below it that it may include, bottom first.
ALLOWED = {
    "engine": set(),
    "wire": set(),
    "vocab": set(),
    "ports": {"engine"},
    "profile": {"engine", "vocab"},
    "match": {"engine", "vocab"},
    "economy": {"engine", "vocab", "ports"},
    "online": {"engine", "vocab", "ports", "wire", "economy"},
    "management": {"engine", "vocab", "ports", "wire", "economy"},
    "tournament": {"engine", "vocab", "ports", "wire", "profile", "economy", "online", "management"},
    "lab": {"engine", "vocab", "ports", "wire", "profile", "match", "economy", "online", "management"},
    "game": {"engine", "vocab", "ports", "wire", "profile", "match", "lab", "economy", "online", "management",
             "tournament"},
    "frontend": {"engine"},
    "server": {"wire"},
}
# The programs and tools on top may include anything below them.
TOP = {"apps", "explore"}

INCLUDE = re.compile(r'^\s*#\s*include\s*"velkarn/([A-Za-z0-9_]+)/')


def check(src: pathlib.Path) -> list[str]:
    faults = []
    known = set(ALLOWED) | TOP
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h", ".c"}:
            continue
        folder = path.relative_to(src).parts[0]
        where = path.relative_to(src.parent)
        if folder not in known:
            faults.append(f"{where}: folder '{folder}' is not in the layer graph (tools/check_layers.py)")
            continue
        for n, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if target == folder:
                continue
            if target not in ALLOWED:
                faults.append(f"{where}:{n}: includes '{target}', which no folder may include")
            elif folder not in TOP and target not in ALLOWED[folder]:
                faults.append(f"{where}:{n}: '{folder}' may not include '{target}'")
    return faults


def main() -> int:
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    src = root / "src"
    if not src.is_dir():
        print(f"check_layers: no src/ under {root}", file=sys.stderr)
        return 2
    faults = check(src)
    for f in faults:
        print(f)
    if faults:
        print(f"check_layers: {len(faults)} include(s) against the layer graph", file=sys.stderr)
        return 1
    print("check_layers: every include follows the layer graph")
    return 0


if __name__ == "__main__":
    sys.exit(main())
