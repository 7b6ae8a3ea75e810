#!/usr/bin/env python3
"""The cold map against the cold outline_project of the same tree, in turns, for one or more builds.

  bench/map_cold.py CORPUS LANGUAGE ROUNDS BINARY [BINARY ...]

Each round, for each BINARY in turn: a fresh server (`-cache=false`) answers outline_project
{"language", "depth": 0}, another fresh server outline_map {"language"}; each call's wall time and
the server's user + system CPU (/proc/PID/stat) are taken. Prints, per build, the medians over the
rounds and the map's ratio to outline_project (wall and CPU). Both calls build the same index
from nothing; what the map adds is its graph, PageRank, order and rendering.
"""
import json, subprocess, sys, time

corpus, language, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
binaries = sys.argv[4:]
TICK = 100
INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}


def cold(binary, name, args):
    p = subprocess.Popen([binary, "-experimental", "-cache=false", "-root", corpus], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, text=True, bufsize=1)
    p.stdin.write(json.dumps(INIT) + "\n")
    p.stdin.flush()
    p.stdout.readline()

    def cpu():
        f = open("/proc/%d/stat" % p.pid).read().rsplit(")", 1)[1].split()
        return (int(f[11]) + int(f[12])) / TICK

    c0, t0 = cpu(), time.monotonic()
    p.stdin.write(json.dumps({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                              "params": {"name": name, "arguments": args}}) + "\n")
    p.stdin.flush()
    while json.loads(p.stdout.readline()).get("id") != 1:
        pass
    out = (time.monotonic() - t0, cpu() - c0)
    p.stdin.close()
    p.wait()
    return out


def median(xs):
    xs = sorted(xs)
    return xs[len(xs) // 2]


got = {b: {"project": [], "map": []} for b in binaries}
for r in range(rounds):
    for b in binaries:
        got[b]["project"].append(cold(b, "outline_project", {"language": language, "depth": 0}))
        got[b]["map"].append(cold(b, "outline_map", {"language": language}))
    print("round %d done (load %s)" % (r + 1, open("/proc/loadavg").read().split()[0]), flush=True)
for b in binaries:
    pw, pc = median([w for w, _ in got[b]["project"]]), median([c for _, c in got[b]["project"]])
    mw, mc = median([w for w, _ in got[b]["map"]]), median([c for _, c in got[b]["map"]])
    print("%s: outline_project %.2f s wall %.2f s CPU; outline_map %.2f s wall %.2f s CPU; map/project %.2f× wall, %.2f× CPU"
          % (b, pw, pc, mw, mc, mw / pw, mc / pc))
