#!/usr/bin/env python3
"""Checks that a program carrying its own C++ runtime exports every part of
it that the given modules need: each symbol a module leaves undefined and
the program defines must be in the program's dynamic symbol table, or the
module binds to a second runtime (libstdc++.so) when loaded.
  check_runtime_exports.py READELF PROGRAM MODULE...
Exit status 0 when all are exported, 1 naming the missing ones, 77 when
the program does not carry its own runtime (it needs libstdc++.so)."""
import subprocess
import sys


def symbols(readelf, path, table):
    out = subprocess.run([readelf, "-W", "--dyn-syms" if table == "dynamic" else "--syms", path],
                         check=True, capture_output=True, text=True).stdout
    defined, undefined = set(), set()
    section = None
    for line in out.splitlines():
        if line.startswith("Symbol table"):
            section = ".dynsym" if "'.dynsym'" in line else ".symtab"
            continue
        fields = line.split()
        if len(fields) < 8 or not fields[0].endswith(":"):
            continue
        if table == "dynamic" and section != ".dynsym":
            continue
        if table == "static" and section != ".symtab":
            continue
        binding, ndx, name = fields[4], fields[6], fields[7].split("@")[0]
        if binding not in ("GLOBAL", "WEAK"):
            continue
        (undefined if ndx == "UND" else defined).add(name)
    return defined, undefined


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 64
    readelf, program, modules = sys.argv[1], sys.argv[2], sys.argv[3:]
    needed = subprocess.run([readelf, "-d", program], check=True, capture_output=True, text=True).stdout
    if "libstdc++" in needed:
        print(f"{program} loads the shared C++ runtime: nothing to export")
        return 77
    carried, _ = symbols(readelf, program, "static")
    exported, _ = symbols(readelf, program, "dynamic")
    missing = []
    for module in modules:
        _, wanted = symbols(readelf, module, "dynamic")
        missing += [f"{module}: {name}" for name in sorted(wanted & carried - exported)]
    for line in missing:
        print("not exported:", line)
    checked = len(modules)
    print(f"{program}: {len(missing)} runtime symbols of {checked} modules left unexported")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
