#!/usr/bin/env python3
"""The server's CPU for a query after each of a few edits, in one session on a copy of a Go tree.

  bench/rebuild_cpu.py BINARY CORPUS_COPY [old] [name] [map]

One server (`-cache=false`, so no background cache write is counted; `old`: a build before that
flag) on CORPUS_COPY: outline_symbol Fprintf (calls, depth 1, JSON) cold and warm, then three
edits of fmt/print.go (a function appended each time), each followed by the same query; with
`map`, outline_map once and after three more such edits; `name` runs the server with
`-resolve name`. Each line: the server's user + system CPU for the call (/proc/PID/stat), the
wall time, resident and peak memory after it. The file is restored at the end. CORPUS_COPY is
edited: give it a copy (cp -r bench/corpora/go-src /tmp/go-copy), never the shared corpus.
"""
import json, os, subprocess, sys, time

binary, corpus = sys.argv[1], sys.argv[2]
extra = sys.argv[3:]
INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}
args = [binary, "-experimental"] + ([] if "old" in extra else ["-cache=false"])
args += (["-resolve", "name"] if "name" in extra else []) + ["-root", corpus]
p = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
n = [0]


def send(m):
    p.stdin.write(json.dumps(m) + "\n")
    p.stdin.flush()
    while True:
        line = json.loads(p.stdout.readline())
        if line.get("id") == m["id"]:
            return line


def cpu():
    f = open("/proc/%d/stat" % p.pid).read().rsplit(")", 1)[1].split()
    return (int(f[11]) + int(f[12])) / os.sysconf("SC_CLK_TCK")


def mem():
    d = {}
    for line in open("/proc/%d/status" % p.pid):
        k, _, v = line.partition(":")
        if k in ("VmRSS", "VmHWM"):
            d[k] = int(v.split()[0]) // 1024
    return "RSS %d MB, peak %d MB" % (d["VmRSS"], d["VmHWM"])


def call(label, name, args):
    n[0] += 1
    c0, t0 = cpu(), time.monotonic()
    r = send({"jsonrpc": "2.0", "id": n[0], "method": "tools/call", "params": {"name": name, "arguments": args}})
    assert not r["result"].get("isError"), r["result"]["content"][0]["text"][:300]
    print("%-10s CPU %.2f s  wall %.3f s  %s" % (label, cpu() - c0, time.monotonic() - t0, mem()), flush=True)


send(INIT)
q = ("outline_symbol", {"symbol": "Fprintf", "language": "go", "depth": 1, "format": "json", "relations": ["calls"]})
call("cold", *q)
call("warm", *q)
f = os.path.join(corpus, "fmt/print.go")
orig = open(f, "rb").read()
try:
    for i in range(3):
        open(f, "ab").write(("\nfunc benchAdded%d() { benchAdded%d() }\n" % (i, i)).encode())
        call("edit", *q)
    if "map" in extra:
        call("map", "outline_map", {"language": "go"})
        for i in range(3):
            open(f, "ab").write(("\nfunc benchMapAdded%d() { benchMapAdded%d() }\n" % (i, i)).encode())
            call("map edit", "outline_map", {"language": "go"})
finally:
    open(f, "wb").write(orig)
    p.stdin.close()
    p.wait()
