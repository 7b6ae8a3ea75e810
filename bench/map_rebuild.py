#!/usr/bin/env python3
"""The server's CPU for outline_map after one edited file, two builds taken in turns, against ctags.

  bench/map_rebuild.py OLD_BINARY NEW_BINARY CORPUS LANGUAGE EDIT_FILE CTAGS_LANGUAGE [ROUNDS]

CORPUS is copied to a temporary directory (the copy is edited). Each of ROUNDS (default 3)
rounds runs `ctags -R --languages=CTAGS_LANGUAGE` on the copy, then for OLD and NEW in turn one
server (`-cache=false`): outline_map {"language"} once, then EDITS (default 5) times a function
appended to EDIT_FILE and the map asked again, each call's user + system CPU read from
/proc/PID/stat. On a loaded machine CPU times swing with the load, so the builds alternate and
the medians over all rounds are compared: each build's median CPU after an edit, as a ratio to
the median ctags CPU and to the other build's.
"""
import json, os, resource, shutil, subprocess, sys, tempfile, time

old_bin, new_bin, source, language, edit, ctags_lang = sys.argv[1:7]
rounds = int(sys.argv[7]) if len(sys.argv) > 7 else 3
EDITS = int(os.environ.get("EDITS", "5"))
TICK = os.sysconf("SC_CLK_TCK")
APPEND = {".go": "\nfunc benchMapAdded%d() { benchMapAdded%d() }\n",
          ".php": "\nfunction benchMapAdded%d() { benchMapAdded%d(); }\n",
          ".js": "\nfunction benchMapAdded%d() { benchMapAdded%d(); }\n"}
INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}

tmp = tempfile.mkdtemp(prefix="map-rebuild-")
corpus = os.path.join(tmp, "tree")
shutil.copytree(source, corpus, symlinks=True)
path = os.path.join(corpus, edit)
original = open(path, "rb").read()
line = APPEND[os.path.splitext(path)[1]]


def session(binary):
    p = subprocess.Popen([binary, "-experimental", "-cache=false", "-root", corpus], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, text=True, bufsize=1)
    n = [0]

    def call(args):
        n[0] += 1
        f = open("/proc/%d/stat" % p.pid).read().rsplit(")", 1)[1].split()
        c0 = int(f[11]) + int(f[12])
        p.stdin.write(json.dumps({"jsonrpc": "2.0", "id": n[0], "method": "tools/call",
                                  "params": {"name": "outline_map", "arguments": args}}) + "\n")
        p.stdin.flush()
        while json.loads(p.stdout.readline()).get("id") != n[0]:
            pass
        f = open("/proc/%d/stat" % p.pid).read().rsplit(")", 1)[1].split()
        return (int(f[11]) + int(f[12]) - c0) / TICK

    p.stdin.write(json.dumps(INIT) + "\n")
    p.stdin.flush()
    p.stdout.readline()
    call({"language": language})
    cpus = []
    try:
        for i in range(EDITS):
            with open(path, "ab") as f:
                f.write((line % (i, i)).encode())
            cpus.append(call({"language": language}))
    finally:
        with open(path, "wb") as f:
            f.write(original)
        p.stdin.close()
        p.wait()
    return cpus


def ctags():
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(["ctags", "-R", "-f", os.path.join(tmp, "tags"), "--languages=" + ctags_lang, corpus], check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2]


ct, old, new = [], [], []
try:
    for r in range(rounds):
        ct.append(ctags())
        old += session(old_bin)
        new += session(new_bin)
        print("round %d: ctags %.2f s CPU; after an edit, old %s, new %s (load %s)" % (
            r + 1, ct[-1], " ".join("%.2f" % c for c in old[-EDITS:]), " ".join("%.2f" % c for c in new[-EDITS:]),
            open("/proc/loadavg").read().split()[0]), flush=True)
finally:
    shutil.rmtree(tmp)
c, o, n = median(ct), median(old), median(new)
print("median CPU: ctags %.2f s; after an edit old %.3f s (%.3f× ctags), new %.3f s (%.3f× ctags); new/old %.2f" % (
    c, o, o / c, n, n / c, n / o))
