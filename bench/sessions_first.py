#!/usr/bin/env python3
"""The first call of a new session with the cache, builds in turns: one corpus, RUNS sessions of
each build alternating, medians and minima of the call's wall time (the client's, request to
answer) and of the server's CPU for the whole session (user + system from wait4, start-up and exit
included), and the cache load the server reports on standard error.

  bench/sessions_first.py ROOT LANGUAGE RUNS BINARY [BINARY...]

ROOT must hold .ai-knowledge/. Each build first writes its own cache with a session of its own
(a build refuses another's cache); the file is kept aside and put back before each of its
sessions. Every answer is compared with the first build's.
"""
import json, os, re, shutil, statistics, subprocess, sys, time

root, language, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
binaries = sys.argv[4:]
INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}
CALL = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
        "params": {"name": "outline_project", "arguments": {"language": language, "depth": 0, "format": "json"}}}
cache_dir = os.path.join(root, ".ai-knowledge", "cache")


def session(binary):
    p = subprocess.Popen([binary, "-experimental", "-root", root], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, bufsize=1)
    p.stdin.write(json.dumps(INIT) + "\n")
    p.stdin.flush()
    p.stdout.readline()
    p.stdin.write(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}) + "\n")
    t0 = time.monotonic()
    p.stdin.write(json.dumps(CALL) + "\n")
    p.stdin.flush()
    line = p.stdout.readline()
    wall = time.monotonic() - t0
    p.stdin.close()
    err = p.stderr.read()
    _, _, ru = os.wait4(p.pid, 0)
    m = re.search(r"outline cache: \d+ files loaded in ([0-9.]+) ms", err)
    return wall, ru.ru_utime + ru.ru_stime, float(m.group(1)) if m else None, json.loads(line)["result"]


def clear():
    if os.path.isdir(cache_dir):
        for f in os.listdir(cache_dir):
            if f.startswith("outline-"):
                os.unlink(os.path.join(cache_dir, f))


saved = {}
for k, b in enumerate(binaries):
    clear()
    session(b)
    files = [f for f in os.listdir(cache_dir) if f.startswith("outline-")]
    saved[b] = [(f, "/tmp/sessions_first-%d-%d-%s" % (os.getpid(), k, f)) for f in files]
    for f, keep in saved[b]:
        shutil.copyfile(os.path.join(cache_dir, f), keep)

results = {b: [] for b in binaries}
expect = None
print("load average before %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
for _ in range(runs):
    for b in binaries:
        clear()
        for f, keep in saved[b]:
            shutil.copyfile(keep, os.path.join(cache_dir, f))
        wall, cpu, load, answer = session(b)
        if load is None:
            sys.exit("%s: the cache was not loaded" % b)
        if expect is None:
            expect = answer
        elif answer != expect:
            sys.exit("%s: the answer differs" % b)
        results[b].append((wall, cpu, load))
clear()
for b in binaries:
    for _, keep in saved[b]:
        os.unlink(keep)
print("load average after %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
base = None
for b in binaries:
    col = lambda k: [r[k] for r in results[b]]
    wall, cpu = statistics.median(col(0)), statistics.median(col(1))
    base = base or (wall, cpu)
    print("%-44s call wall ms median %5.1f min %5.1f (%.2fx) | session CPU ms median %4.0f min %4.0f (%.2fx) | load ms %.1f" % (
        b, 1000 * wall, 1000 * min(col(0)), wall / base[0], 1000 * cpu, 1000 * min(col(1)), cpu / base[1],
        statistics.median(col(2))))
