#!/usr/bin/env python3
"""Compares the Go outlines of two builds of bench/go_extract, file by file, byte for byte.

Every .go file of the Go sources (testdata included) and the Go sources of the tests (written out
by tests/unit and tests/e2e are inline; pass extra files as further arguments) is run through both
binaries with --dump. For every file the OLD binary accepts, the two dumps must be identical; the
script lists each file whose dump differs (with the first lines of the difference), each file one
side rejects, and a summary.

  bench/go_compare.py OLD_GO_EXTRACT NEW_GO_EXTRACT [GO_SRC_DIR] [extra .go files...]

OLD_GO_EXTRACT is a go_extract built from an earlier commit (for example the last commit with the
tree-sitter extractor: git worktree add /tmp/old <commit> && build its go_extract target).
"""
import difflib
import glob
import os
import subprocess
import sys


def dump(binary, files):
    out = subprocess.run([binary, "--dump"], input="\n".join(files) + "\n", capture_output=True,
                         text=True, errors="surrogateescape").stdout
    per, cur = {}, None
    for line in out.splitlines(keepends=True):
        if line.startswith("file "):
            cur = line[5:-1]
            per[cur] = []
        elif cur is not None:
            per[cur].append(line)
    return per


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    old_bin, new_bin = sys.argv[1], sys.argv[2]
    src = sys.argv[3] if len(sys.argv) > 3 else sorted(glob.glob("/usr/share/go-*/src"))[-1]
    files = sorted(f for f in glob.glob(os.path.join(src, "**", "*.go"), recursive=True) if os.path.isfile(f)) + sys.argv[4:]
    old, new = dump(old_bin, files), dump(new_bin, files)
    same, differ, old_only, new_only, both_fail = 0, [], [], [], 0
    for f in files:
        o, n = old.get(f, []), new.get(f, [])
        ofail = any(l.startswith("FAIL ") for l in o)
        nfail = any(l.startswith("FAIL ") for l in n)
        if ofail and nfail:
            both_fail += 1
        elif ofail:
            new_only.append(f)
        elif nfail:
            old_only.append((f, n[0].strip()))
        elif o == n:
            same += 1
        else:
            differ.append(f)
    print(f"files: {len(files)}; identical outlines: {same}; different: {len(differ)}; "
          f"rejected by both: {both_fail}; accepted by OLD only: {len(old_only)}; by NEW only: {len(new_only)}")
    for f in differ:
        print(f"DIFF {f}")
        for line in list(difflib.unified_diff(old[f], new[f], n=0, lineterm=""))[2:12]:
            print("  " + line.rstrip("\n"))
    for f, msg in old_only:
        print(f"OLD ONLY {f}\n  new: {msg}")
    for f in new_only:
        print(f"NEW ONLY {f}\n  old: {old[f][0].strip()}")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
