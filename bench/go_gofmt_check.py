#!/usr/bin/env python3
"""Acceptance of our Go parser against the Go toolchain's (gofmt -e) over every .go file of the
Go sources, testdata included.

Prints the files only one side accepts, and for the files both reject how often the first error's
line agrees (gofmt -e lists every error sorted by position; its first line is compared with our
one error). Exit status 1 when a file outside testdata is judged differently.

  bench/go_gofmt_check.py [GO_EXTRACT] [GO_SRC_DIR]
Needs: apt-get install golang-go golang-src (bench only).
"""
import glob
import os
import re
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
tool = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "build", "go_extract")
src = sys.argv[2] if len(sys.argv) > 2 else sorted(glob.glob("/usr/share/go-*/src"))[-1]
gofmt = shutil.which("gofmt") or sorted(glob.glob("/usr/lib/go-*/bin/gofmt"))[-1]
files = sorted(f for f in glob.glob(os.path.join(src, "**", "*.go"), recursive=True) if os.path.isfile(f))

# Ours: "FAIL parse error in F: F:LINE:COL: message" per rejected file.
ours = {}
out = subprocess.run([tool], input="\n".join(files) + "\n", capture_output=True, text=True,
                     errors="surrogateescape").stdout
for line in out.splitlines():
    if line.startswith("FAIL parse error in "):
        rest = line[len("FAIL parse error in "):]
        f, _, err = rest.partition(": ")
        ours[f] = err[len(f) + 1:] if err.startswith(f + ":") else err

# gofmt: the first error line of each file it rejects (one process per file: its output names
# files relative to how they were given, and a file's errors come together).
theirs = {}
pos_re = re.compile(r"^(.*?):(\d+):(\d+): (.*)$")
for f in files:
    r = subprocess.run([gofmt, "-e", "-l", f], capture_output=True, text=True, errors="replace")
    if r.returncode != 0:
        first = r.stderr.splitlines()[0] if r.stderr else "?"
        theirs[f] = first[len(f) + 1:] if first.startswith(f + ":") else first

def where(f):
    return "testdata" if "/testdata/" in f else "main"

only_ours = [f for f in files if f in ours and f not in theirs]
only_theirs = [f for f in files if f in theirs and f not in ours]
both = [f for f in files if f in ours and f in theirs]
same_line = sum(1 for f in both if ours[f].split(":")[0] == theirs[f].split(":")[0])
same_pos = sum(1 for f in both if ours[f].split(": ")[0] == theirs[f].split(": ")[0])
same_all = sum(1 for f in both if ours[f] == theirs[f])
print(f"Go sources: {src}; gofmt: {gofmt}")
print(f"files: {len(files)} ({sum(1 for f in files if where(f) == 'main')} outside testdata)")
print(f"rejected by gofmt: {len(theirs)}; by us: {len(ours)}; by both: {len(both)}")
print(f"rejected by us only: {len(only_ours)}; by gofmt only: {len(only_theirs)}")
for f in only_ours:
    print(f"  US ONLY    {f}: {ours[f]}")
for f in only_theirs:
    print(f"  GOFMT ONLY {f}: {theirs[f]}")
if both:
    print(f"first error, files both reject: same line {same_line}/{len(both)} ({100.0 * same_line / len(both):.1f} %), "
          f"same line and column {same_pos}, same message too {same_all}")
    for f in both:
        if ours[f].split(":")[0] != theirs[f].split(":")[0]:
            print(f"  LINE DIFFERS {f}\n    us:    {ours[f]}\n    gofmt: {theirs[f]}")
sys.exit(1 if any(where(f) == "main" for f in only_ours + only_theirs) else 0)
