#!/usr/bin/env python3
"""Paths stay std::filesystem::path outside the system layer.

Usage: check_paths.py SOURCE_ROOT SYSTEM_FOLDER

Refuses, in every C++ file below SOURCE_ROOT except those below SYSTEM_FOLDER:
- `.string()` / `.generic_string()`, which on Windows is the ANSI code page: a path becomes text
  through system::qt_paths (to_text, to_qt);
- `toStdString()` of a Qt text that names a path (a receiver called …path, …file_name, …folder,
  …dir): it becomes a path through qt_paths::to_path;
- the temporary folder read anywhere but at the entries (QDir::tempPath, temp_directory_path):
  it is system::Environment::temp.
Prints one line per finding and exits 1 when there is any.
"""
import pathlib
import re
import sys

RULES = [
    (re.compile(r"\.(?:generic_)?string\(\)"), "a path as narrow text; use system::qt_paths"),
    (re.compile(r"\b\w*(?:[Pp]ath|[Ff]ile_?[Nn]ame|[Ff]older|[Dd]ir)(?:\(\))?\.toStdString\(\)"),
     "a path from Qt text as narrow text; use system::qt_paths::to_path"),
    (re.compile(r"QDir::tempPath|temp_directory_path"), "the temporary folder is system::Environment::temp"),
]


def findings(root: pathlib.Path, system: pathlib.Path):
    for file in sorted(root.rglob("*")):
        if file.suffix not in (".cpp", ".h") or system in file.parents:
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), 1):
            code = line.split("//", 1)[0]
            for pattern, why in RULES:
                if pattern.search(code):
                    yield f"{file.relative_to(root)}:{number}: {why}: {line.strip()}"


def main() -> int:
    root, system = (pathlib.Path(a).resolve() for a in sys.argv[1:3])
    found = list(findings(root, system))
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
