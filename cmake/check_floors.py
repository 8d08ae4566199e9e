#!/usr/bin/env python3
"""Refuses an #include "..." that climbs a floor.

Each floor is a top-level folder of the tree; FLOORS says which floors the
sources of each may include (itself always). An include naming a folder
that is not in that list, or a floor missing from the table, is refused
with its file and line. The tests, benchmarks and fuzz targets stand above
every floor and are not read.

Usage: check_floors.py [ROOT]   (ROOT: the source tree; default: this
script's parent's parent). Exit 0 when every include stays on its floor or
below, 1 with a line per climbing include otherwise.
"""
import pathlib
import re
import sys

GROUND = ["codepage", "frame", "msgfile", "request", "resources"]
SUBSYSTEMS = ["runtime", "messages", "probe"]
FLOORS = {
    "codepage": [],
    "frame": [],
    "msgfile": [],
    "request": [],
    "resources": [],
    "runtime": ["frame"],
    "messages": ["runtime", "frame"],
    "probe": ["runtime", "request", "frame"],
    "library": SUBSYSTEMS + GROUND,
    "zephos": GROUND,
    "emu": ["zephos"] + GROUND,
    "modules": ["library", "zephos"] + SUBSYSTEMS + GROUND,
    "api": ["library", "zephos"] + SUBSYSTEMS + GROUND,
    "tools": ["api", "emu", "modules", "library", "zephos"] + SUBSYSTEMS + GROUND,
}
UNCHECKED = {"tests", "bench", "fuzz", "build", "cmake", "docs", "scripts"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".inc"}


def climbs(root: pathlib.Path):
    for path in sorted(root.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        parts = path.relative_to(root).parts
        if len(parts) < 2 or parts[0] in UNCHECKED or parts[0].startswith("."):
            continue
        # A build tree (build/, build-sanitize/, any other name) holds
        # generated sources, not floors.
        if (root / parts[0] / "CMakeCache.txt").exists():
            continue
        floor = parts[0]
        if floor not in FLOORS:
            yield f"{path.relative_to(root)}: the floor {floor}/ is in no table of allowed floors"
            continue
        allowed = set(FLOORS[floor]) | {floor}
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or "/" not in match.group(1):
                continue
            target = match.group(1).split("/", 1)[0]
            if target not in allowed:
                yield (f"{path.relative_to(root)}:{number}: includes \"{match.group(1)}\", "
                       f"but {floor}/ stands on {', '.join(sorted(FLOORS[floor])) or 'nothing'} only")


def main() -> int:
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    found = list(climbs(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) climb a floor")
        return 1
    print("every include stays on its floor or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
