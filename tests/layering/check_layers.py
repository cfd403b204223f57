#!/usr/bin/python3
"""Checks the includes of each folder of src/ against the layers in layers.txt.

    check_layers.py [SRC_DIR] [LAYERS_FILE]

Prints each include that crosses a forbidden arrow (file:line, the arrow) and
exits 1 when there is one, when a folder of src/ has no line in the layers, or
when an expected exception is no longer needed."""
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')


def read_layers(path):
    allowed, exceptions = {}, {}
    for number, raw in enumerate(path.read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        exception = line.startswith("!")
        if exception:
            line, _, why = line[1:].partition("--")
        folder, sep, targets = line.partition(":")
        if not sep:
            raise SystemExit(f"{path}:{number}: expected 'folder: folders ...'")
        folder, targets = folder.strip(), targets.split()
        if exception:
            for t in targets:
                exceptions[(folder, t)] = why.strip()
        else:
            allowed[folder] = set(targets)
    return allowed, exceptions


def main():
    src = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parents[1] / "src"
    layers = Path(sys.argv[2]) if len(sys.argv) > 2 else HERE / "layers.txt"
    allowed, exceptions = read_layers(layers)
    folders = sorted(p.name for p in src.iterdir() if p.is_dir())
    problems = []
    for folder in folders:
        if folder not in allowed:
            problems.append(f"src/{folder}: no line in {layers.name}; give it its layer")
    used = set()
    for folder in folders:
        may = allowed.get(folder, set())
        for path in sorted((src / folder).rglob("*")):
            if path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".c") or not path.is_file():
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if target == folder or target not in folders or "*" in may or target in may:
                    continue
                if (folder, target) in exceptions:
                    used.add((folder, target))
                    continue
                rel = path.relative_to(src.parent)
                problems.append(f"{rel}:{number}: {folder} -> {target} is not an allowed arrow "
                                f"({line.strip()})")
    for arrow, why in sorted(exceptions.items()):
        if arrow not in used:
            problems.append(f"{layers.name}: the exception {arrow[0]} -> {arrow[1]} ({why}) is no "
                            "longer needed; remove its line")
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} problem(s)")
        return 1
    print(f"layering: {len(folders)} folders of src/ keep their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
