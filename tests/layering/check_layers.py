#!/usr/bin/python3
"""Checks the includes of each folder of src/ against the layers in layers.txt,
and the CMake links of each folder's targets against the same layers.

    check_layers.py [SRC_DIR] [LAYERS_FILE] [CMAKE_FILE]

Prints each include that crosses a forbidden arrow (file:line, the arrow), each
target_link_libraries entry that crosses one, and each include whose folder's
library the including folder's targets do not link (directly or through the
libraries they link); exits 1 when there is one, when a folder of src/ has no
line in the layers, or when an expected exception is no longer needed.

CMAKE_FILE (SRC_DIR/../CMakeLists.txt by default) is read as text: a target
belongs to a folder when tessarin_module(FOLDER ...) makes it, or when its
add_library/add_executable names sources under src/FOLDER/ (directly or through
a file(GLOB) variable)."""
import re
import shlex
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')
SUB_INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/([A-Za-z0-9_]+)/')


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


COMMAND = re.compile(r"^\s*([A-Za-z_]+)\s*\(", re.M)


def cmake_commands(text):
    """(line, name, arguments) of each command call in a CMake file."""
    text = re.sub(r"#[^\n]*", "", text)
    for m in COMMAND.finditer(text):
        depth, end = 1, m.end()
        while depth and end < len(text):
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            end += 1
        line = text.count("\n", 0, m.start()) + 1
        yield line, m.group(1).lower(), shlex.split(text[m.end():end - 1], posix=False)


def read_links(cmake, folders):
    """{target: (folder, line)} of the targets built from src/ folders,
    {folder: its library} and {target: [(linked target, line)]} of every
    target's links."""
    owner, library, links, globs = {}, {}, {}, {}

    def folder_of(args):
        for a in args:
            for v in re.findall(r"\$\{(\w+)\}", a):
                if v in globs:
                    return globs[v]
            m = re.search(r"src/([A-Za-z0-9_]+)/", a)
            if m and m.group(1) in folders:
                return m.group(1)
        return None

    for line, name, args in cmake_commands(cmake.read_text()):
        if name == "file" and len(args) > 2 and args[0].startswith("GLOB"):
            found = folder_of(args[2:])
            if found:
                globs[args[1]] = found
        elif name == "tessarin_module" and args:
            target = f"tessarin_{args[0]}"
            owner[target] = (args[0], line)
            library[args[0]] = target
            deps = args[args.index("DEPS") + 1:] if "DEPS" in args else []
            links.setdefault(target, []).extend((d, line) for d in deps)
        elif name in ("add_library", "add_executable") and args:
            found = folder_of(args[1:])
            if found:
                owner[args[0]] = (found, line)
                if name == "add_library":
                    library.setdefault(found, args[0])
        elif name == "target_link_libraries" and args:
            links.setdefault(args[0], []).extend(
                (d, line) for d in args[1:] if d not in ("PUBLIC", "PRIVATE", "INTERFACE"))
    return owner, library, links


def check_links(cmake, folders, allowed, exceptions, arrows):
    """The problems of the CMake links against the layers and against the
    include arrows present (`arrows`: {(folder, target): first include})."""
    owner, library, links = read_links(cmake, folders)
    problems = []
    for folder in folders:
        if folder not in library:
            problems.append(f"{cmake.name}: src/{folder} has no library built from its sources")
    targets_of = {}
    for target, (folder, _) in owner.items():
        targets_of.setdefault(folder, []).append(target)
    for target, (folder, _) in sorted(owner.items()):
        may = allowed.get(folder, set())
        for dep, line in links.get(target, []):
            if dep not in owner:
                continue
            to = owner[dep][0]
            if to == folder or "*" in may or to in may or (folder, to) in exceptions:
                continue
            problems.append(f"{cmake.name}:{line}: {target} links {dep}, but {folder} -> {to} is "
                            "not an allowed arrow")

    def reached(folder):
        seen, todo = set(), list(targets_of.get(folder, []))
        while todo:
            t = todo.pop()
            if t in seen:
                continue
            seen.add(t)
            todo.extend(d for d, _ in links.get(t, []) if d in owner)
        return {owner[t][0] for t in seen}

    for (folder, to), where in sorted(arrows.items()):
        if folder in targets_of and to in library and to not in reached(folder):
            problems.append(f"{where}: {folder} includes {to}, but no target of {folder} links "
                            f"{library[to]} ({cmake.name}: add it to the links of "
                            f"{' or '.join(sorted(targets_of[folder]))})")
    return problems


def check_subfolders(src, allowed):
    """The same rule one level down, for a folder whose sub-folders have lines
    of their own ("components/frame: common ..."): a file in one sub-folder may
    include another sub-folder of the same folder only where its line says so."""
    problems = []
    parents = sorted({key.split("/", 1)[0] for key in allowed if "/" in key})
    for parent in parents:
        if not (src / parent).is_dir():
            continue
        subs = sorted(p.name for p in (src / parent).iterdir() if p.is_dir())
        for sub in subs:
            key = f"{parent}/{sub}"
            if key not in allowed:
                problems.append(f"src/{key}: no line in the layers; give it its layer")
                continue
            may = allowed[key]
            for path in sorted((src / parent / sub).rglob("*")):
                if path.suffix not in (".h", ".hpp", ".cpp", ".cc", ".c") or not path.is_file():
                    continue
                for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                    m = SUB_INCLUDE.match(line)
                    if not m or m.group(1) != parent or m.group(2) == sub:
                        continue
                    if "*" in may or m.group(2) in may:
                        continue
                    rel = path.relative_to(src.parent)
                    problems.append(f"{rel}:{number}: {key} -> {parent}/{m.group(2)} is not an "
                                    f"allowed arrow ({line.strip()})")
    return problems


def main():
    src = Path(sys.argv[1]) if len(sys.argv) > 1 else HERE.parents[1] / "src"
    layers = Path(sys.argv[2]) if len(sys.argv) > 2 else HERE / "layers.txt"
    cmake = Path(sys.argv[3]) if len(sys.argv) > 3 else src.parent / "CMakeLists.txt"
    allowed, exceptions = read_layers(layers)
    folders = sorted(p.name for p in src.iterdir() if p.is_dir())
    problems = []
    for folder in folders:
        if folder not in allowed:
            problems.append(f"src/{folder}: no line in {layers.name}; give it its layer")
    used, arrows = set(), {}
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
                if target == folder or target not in folders:
                    continue
                rel = path.relative_to(src.parent)
                arrows.setdefault((folder, target), f"{rel}:{number}")
                if "*" in may or target in may:
                    continue
                if (folder, target) in exceptions:
                    used.add((folder, target))
                    continue
                problems.append(f"{rel}:{number}: {folder} -> {target} is not an allowed arrow "
                                f"({line.strip()})")
    for arrow, why in sorted(exceptions.items()):
        if arrow not in used:
            problems.append(f"{layers.name}: the exception {arrow[0]} -> {arrow[1]} ({why}) is no "
                            "longer needed; remove its line")
    problems += check_links(cmake, folders, allowed, exceptions, arrows)
    problems += check_subfolders(src, allowed)
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} problem(s)")
        return 1
    print(f"layering: {len(folders)} folders of src/ keep their layers, in their includes and "
          f"in {cmake.name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
