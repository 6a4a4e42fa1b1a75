#!/usr/bin/env python3
"""Runs clang-tidy with the tree's .clang-tidy over the tree's own sources, in parallel.

    tools/tidy.py BUILD_DIR [FILE...]

BUILD_DIR holds the build's compile_commands.json. With no FILE, every source of src/, tests/,
bench/, fuzz/ and resources/ that the build compiles is checked; with files (the pre-commit hook),
only those, a header through the sources beside it that include it. Exits 1 on any warning.

A file found clean is remembered in a cache ($HALVOREN_TIDY_CACHE, else
$XDG_CACHE_HOME/halvoren-tidy), keyed by its text, the text of every header of the tree it
includes, the checks and the clang-tidy version: only what a change reaches is checked again, and
the sanitizer build's run takes the normal build's results.
"""

import concurrent.futures
import hashlib
import json
import os
import pathlib
import re
import subprocess
import sys

FOLDERS = ("src", "tests", "bench", "fuzz", "resources")


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def settings_digest(root, tidy):
    """What every file's result depends on besides its own text: the checks and the tool."""
    digest = hashlib.sha256()
    digest.update(subprocess.run([tidy, "--version"], capture_output=True, check=True).stdout)
    for path in sorted(root.glob(".clang-tidy")) + sorted(
            path for folder in FOLDERS for path in (root / folder).glob("**/.clang-tidy")):
        digest.update(str(path.relative_to(root)).encode())
        digest.update(path.read_bytes())
    return digest.hexdigest()


def included(root, path):
    """The tree's headers path includes, found as the build finds them: "layer/File.h" under
    src/, or beside the file, or in the tests' support folder."""
    found = []
    for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
        for candidate in (root / "src" / name, path.parent / name, root / "tests/support" / name):
            if candidate.is_file():
                found.append(candidate.resolve())
                break
    return found


def closure(root, unit, memo):
    """The text of unit and of every header of the tree it includes, directly or not."""
    digest = hashlib.sha256()
    seen = set()
    stack = [unit]
    while stack:
        path = stack.pop()
        if path in seen:
            continue
        seen.add(path)
        if path not in memo:
            memo[path] = (path.read_bytes(), included(root, path))
        text, headers = memo[path]
        # By the path in the tree: worktrees and clones of the same text share their results.
        digest.update(str(path.relative_to(root)).encode())
        digest.update(text)
        stack.extend(headers)
    return digest.hexdigest()


def sources(root, build):
    """The tree's own translation units, by path, as the build compiles them."""
    with open(build / "compile_commands.json", encoding="utf-8") as commands:
        entries = json.load(commands)
    found = {}
    for entry in entries:
        path = pathlib.Path(entry["file"])
        if not path.is_absolute():
            path = pathlib.Path(entry["directory"]) / path
        try:
            relative = path.resolve().relative_to(root)
        except ValueError:
            continue
        if relative.parts and relative.parts[0] in FOLDERS:
            found[path.resolve()] = None
    return list(found)


def chosen(root, units, files):
    """The units that check the given files: a source itself, a header through its includers."""
    picked = set()
    for name in files:
        path = (root / name).resolve()
        if path in units:
            picked.add(path)
        elif path.suffix == ".h":
            include = str(path.relative_to(root / "src")) if "src" in path.parts else path.name
            for unit in units:
                text = unit.read_text(encoding="utf-8", errors="replace")
                if include in text or path.name in text:
                    picked.add(unit)
                    break
    return sorted(picked)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(__file__).resolve().parent.parent
    build = pathlib.Path(sys.argv[1]).resolve()
    tidy = os.environ.get("CLANG_TIDY", "clang-tidy")
    units = sources(root, build)
    if len(sys.argv) > 2:
        units = chosen(root, set(units), sys.argv[2:])
    cache = pathlib.Path(
        os.environ.get("HALVOREN_TIDY_CACHE")
        or pathlib.Path(os.environ.get("XDG_CACHE_HOME", pathlib.Path.home() / ".cache"))
        / "halvoren-tidy")
    cache.mkdir(parents=True, exist_ok=True)
    common = settings_digest(root, tidy)
    memo = {}
    keys = {unit: hashlib.sha256((common + closure(root, unit, memo)).encode()).hexdigest()
            for unit in units}

    def check(unit):
        stamp = cache / keys[unit]
        if stamp.exists():
            return unit, True, ""
        run = subprocess.run(
            [tidy, "-p", str(build), "--quiet", "--extra-arg=-Wno-unknown-warning-option",
             str(unit)], capture_output=True, text=True)
        clean = run.returncode == 0 and "warning:" not in run.stdout
        if clean:
            stamp.touch()
        return unit, clean, run.stdout

    jobs = int(os.environ.get("HALVOREN_TIDY_JOBS", os.cpu_count() or 1))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for unit, clean, output in pool.map(check, units):
            if not clean:
                failed += 1
                print(output, end="")
    print(f"clang-tidy: {len(units)} files, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
