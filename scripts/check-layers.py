#!/usr/bin/env python3
"""Fails when an include goes the wrong way between the program's folders.

The build already refuses most wrong-way includes (each library sees only the include
roots of what it links), but a link added for one reason opens a whole folder; this
check holds the intended direction as a table, so that such a slip shows in CI too.

    python3 scripts/check-layers.py [REPOSITORY]

Prints one line per include that breaks the table and exits 1, or exits 0 when none do.
tests/, bench/, fuzz/, assets/ may include anything and are not checked.
"""
import pathlib
import re
import sys

PLATFORM_ALL = {"platform", "platform/core", "platform/media", "platform/chart"}

# Which folders a folder's sources may include from, besides itself. The toolkits count
# as folders too: "Qt" is any <Q...> header, "SDL" and "sndfile" their own headers.
ALLOWED = {
    "platform/core": set(),
    "engine": {"platform/core"},
    "text": {"platform/core"},
    "cli": {"engine", "text", "platform/core"},
    "platform/media": {"platform/core", "SDL", "sndfile"},
    "platform/chart": {"platform/core", "Qt"},
    "platform": {"platform/core", "platform/media", "Qt"},
    "ui/lang": {"platform", "text", "platform/core", "Qt"},
    "ui/main": {"ui/lang", "engine", "text", "Qt"} | PLATFORM_ALL,
    "ui/graph": {"ui/main", "engine", "text", "Qt"} | PLATFORM_ALL,
    "app": {"ui/lang", "ui/main", "ui/graph", "engine", "text", "Qt"} | PLATFORM_ALL,
}

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(path):
    """The longest folder of the table that holds PATH (a path from the root), or None."""
    best = None
    for folder in ALLOWED:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def target_of(kind, name):
    """What an include names: a folder of the table, a toolkit, or None (the standard
    library and the system's own headers)."""
    if kind == '"':
        return folder_of(name)
    if re.match(r"Q[A-Z]|Qt[A-Z]\w*/", name):
        return "Qt"
    if name.startswith("SDL"):
        return "SDL"
    if name.startswith("sndfile"):
        return "sndfile"
    return None


def violations(root):
    found = []
    paths = {p for top in {f.split("/")[0] for f in ALLOWED} for p in (root / top).rglob("*")}
    for path in sorted(paths):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(root).as_posix()
        folder = folder_of(relative)
        if folder is None:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            target = target_of(kind, name)
            if kind == '"' and target is None and "/" in name:
                found.append(f"{relative}:{number}: includes {name}, which is in no known folder")
            elif target is not None and target != folder and target not in ALLOWED[folder]:
                found.append(f"{relative}:{number}: {folder} may not include {name} ({target})")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent)
    found = violations(root.resolve())
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) go the wrong way; the allowed directions are the "
              "table at the top of scripts/check-layers.py")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
