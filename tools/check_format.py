#!/usr/bin/env python3
"""Fails when a C or C++ file of ours differs from what clang-format makes of it (.clang-format).

Usage: check_format.py ROOT [--fix]. Files: every .c/.cpp/.h/.hpp under ROOT except third_party/ and build
folders. Prints each file that differs and the command that mends it.
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys

EXTENSIONS = (".c", ".cpp", ".h", ".hpp")
SKIP_DIRS = {"third_party", "build", ".git", "node_modules"}


def our_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(EXTENSIONS):
                yield os.path.join(folder, name)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    root = os.path.abspath(sys.argv[1])
    fix = "--fix" in sys.argv[2:]
    tool = shutil.which("clang-format")
    if tool is None:
        print("clang-format is not installed (Debian package clang-format)")
        return 1
    files = list(our_files(root))
    if fix:
        subprocess.run([tool, "-i", *files], check=True)
        return 0
    def differs(path):
        with open(path, "rb") as f:
            original = f.read()
        return subprocess.run([tool, "--style=file", path], capture_output=True, check=True).stdout != original

    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        flags = list(pool.map(differs, files))
    differing = [os.path.relpath(p, root) for p, d in zip(files, flags) if d]
    for path in differing:
        print(f"{path}: not formatted")
    if differing:
        print(f"{len(differing)} file(s) differ from .clang-format; mend with: clang-format -i FILE, "
              f"or all at once: tools/check_format.py {sys.argv[1]} --fix")
        return 1
    print(f"{len(files)} files formatted")
    return 0


if __name__ == "__main__":
    sys.exit(main())
