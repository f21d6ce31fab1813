#!/usr/bin/env python3
"""Runs clang-tidy (the checks in .clang-tidy) on the C++ files a branch changes.

Usage: check_tidy.py ROOT BUILD_DIR

The files are those `git diff --name-only` gives against the merge base with main (and new files
not yet added), so a branch answers for what it touches; without a main to compare with it checks
nothing. VELKARN_TIDY_ALL=1 checks every file of src/, tests/ and bench/ instead (about six minutes
on three cores). A changed header is checked through one file that includes it.
VELKARN_TIDY_JOBS sets how many run at once (3).
Prints each finding and exits 1 if there is any; 0 with nothing to check.
"""
import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

SOURCES = (".c", ".cpp")
HEADERS = (".h", ".hpp")
FOLDERS = ("src/", "tests/", "bench/")
# clang's own warnings are not what this check is for (g++ with -Werror builds the code): without
# these, a warning only clang has (joined string literals in the SQL lists) stops the file.
EXTRA_ARGS = ["--extra-arg=-Wno-error", "--extra-arg=-Wno-string-concatenation",
              "--extra-arg=-Wno-unknown-warning-option"]


def git(root, *args):
    r = subprocess.run(["git", "-C", str(root), *args], capture_output=True, text=True)
    return r.stdout.splitlines() if r.returncode == 0 else None


def changed_files(root):
    """Paths relative to root that differ from the merge base with main, or None if git cannot say."""
    for base_ref in ("main", "origin/main"):
        base = git(root, "merge-base", "HEAD", base_ref)
        if base:
            diff = git(root, "diff", "--name-only", "--diff-filter=d", base[0])
            new = git(root, "ls-files", "--others", "--exclude-standard")
            if diff is None or new is None:
                return None
            return sorted(set(diff) | set(new))
    return None


def includer(root, header, units, depth=0):
    """One compiled file that includes `header`: its own .cpp, else the first that names it, else
    one that includes a header that names it."""
    parts = pathlib.PurePosixPath(header).parts
    name = parts[-1]
    stem = name.rsplit(".", 1)[0]
    # src/<folder>/velkarn/<folder>/x.hpp belongs to src/<folder>/x.cpp and is included by that path.
    public = "velkarn" in parts
    folder = parts[: parts.index("velkarn")] if public else parts[:-1]
    own = "/".join((*folder, stem + ".cpp"))
    if own in units:
        return own
    spelled = "/".join(parts[parts.index("velkarn"):]) if public else name
    pattern = re.compile(r'^\s*#\s*include\s*"(?:[^"]*/)?' + re.escape(spelled) + '"', re.M)
    def names_it(path):
        try:
            return pattern.search((root / path).read_text(encoding="utf-8", errors="replace")) is not None
        except OSError:
            return False

    for unit in units:
        if names_it(unit):
            return unit
    if depth < 3:
        for folder_name in FOLDERS:
            for h in sorted((root / folder_name).rglob("*.hpp")):
                rel = h.relative_to(root).as_posix()
                if rel != header and names_it(rel):
                    unit = includer(root, rel, units, depth + 1)
                    if unit:
                        return unit
    return None


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    root = pathlib.Path(sys.argv[1]).resolve()
    build = pathlib.Path(sys.argv[2]).resolve()
    tool = shutil.which("clang-tidy-14") or shutil.which("clang-tidy")
    if tool is None:
        print("check_tidy: clang-tidy is not installed (Debian package clang-tidy)")
        return 1
    db_path = build / "compile_commands.json"
    if not db_path.is_file():
        print(f"check_tidy: no {db_path}: configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON (the presets do)")
        return 1
    units = []
    for entry in json.loads(db_path.read_text()):
        path = pathlib.Path(entry["directory"], entry["file"]).resolve()
        try:
            rel = path.relative_to(root).as_posix()
        except ValueError:
            continue
        if rel.startswith(FOLDERS) and rel.endswith(SOURCES):
            units.append(rel)
    units = sorted(set(units))

    everything = os.environ.get("VELKARN_TIDY_ALL") == "1"
    changed = None if everything else changed_files(root)
    if everything:
        todo = units
    elif changed is None:
        # A whole run takes minutes; the suite does not take them unasked.
        print("check_tidy: git gives no merge base with main, so no changed files; "
              "VELKARN_TIDY_ALL=1 checks every file")
        return 0
    else:
        todo = set()
        for f in changed:
            if not f.startswith(FOLDERS):
                continue
            if f.endswith(SOURCES) and f in units:
                todo.add(f)
            elif f.endswith(HEADERS) and (root / f).is_file():
                unit = includer(root, f, units)
                if unit:
                    todo.add(unit)
        todo = sorted(todo)
    if not todo:
        print("check_tidy: no changed C++ file to check")
        return 0

    jobs = int(os.environ.get("VELKARN_TIDY_JOBS", "3"))

    def run(unit):
        r = subprocess.run([tool, "-p", str(build), "--quiet", *EXTRA_ARGS, str(root / unit)],
                           capture_output=True, text=True, cwd=root)
        found = [line for line in r.stdout.splitlines() if re.search(r": (warning|error): ", line)]
        if r.returncode != 0 and not found:
            found = [f"{unit}: clang-tidy failed ({r.returncode}): {r.stderr.strip()[-400:]}"]
        return unit, found

    findings = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for unit, found in pool.map(run, todo):
            findings.extend(found)
    # A header's finding shows once even when several checked files include it.
    findings = sorted(set(findings))
    for f in findings:
        print(f)
    if findings:
        print(f"check_tidy: {len(findings)} finding(s) in {len(todo)} file(s); "
              "fix them, or see .clang-tidy for the checks and why some are off")
        return 1
    print(f"check_tidy: {len(todo)} file(s) clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
