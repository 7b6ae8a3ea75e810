#!/usr/bin/env python3
"""What the allocator settings the outline server runs with buy: the same cold calls of one binary
under three settings of the C library's allocator, run in turns so that all meet the same load.

  bench/startup_alloc.py BINARY [RUNS] [OLD_BINARY]   e.g. build/mcp-tarnwick 5 /work/base-f83/mcp-tarnwick

Settings (GLIBC_TUNABLES; each names the huge-page setting, so the server takes them as they are):
  tuned      glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864   (what -experimental runs with)
  top_pad    glibc.malloc.hugetlb=0:glibc.malloc.top_pad=67108864   (the heap grows 64 MiB at a time)
  defaults   glibc.malloc.hugetlb=0                                 (the allocator's own defaults)
Calls, each the only call of a new server (-cache=false -jobs 2):
  Go page        outline_project {go, depth 0, json} on the Go standard library (bench/corpora/go-std)
  Illuminate     outline_project {laravel, depth 0, list} under -max-output 0
  Symfony        outline_project {symfony, depth 0, list} under -max-output 0
Per call and setting, medians over RUNS of the server's CPU (user + system, from wait4), wall time
of the session, minor page faults and peak resident memory. Answers are compared across settings.
With OLD_BINARY, a second table: the same calls of both binaries as a client starts them (no
GLIBC_TUNABLES of its own, so each sets up its allocator as it does, start-up included), in turns;
COMPARE_ONLY=1 runs that table alone.
"""
import json, os, statistics, subprocess, sys, time

here = os.path.dirname(os.path.abspath(__file__))
binary = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
old = sys.argv[3] if len(sys.argv) > 3 else None
SETTINGS = [("tuned", "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864"),
            ("top_pad", "glibc.malloc.hugetlb=0:glibc.malloc.top_pad=67108864"),
            ("defaults", "glibc.malloc.hugetlb=0")]
INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}


def session(root, language, fmt, flags, tunables, server=binary):
    env = dict(os.environ)
    env.pop("GLIBC_TUNABLES", None)
    if tunables is not None:
        env["GLIBC_TUNABLES"] = tunables
    t0 = time.monotonic()
    p = subprocess.Popen([server, "-experimental", "-root", root, "-cache=false", "-jobs", "2", *flags],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         bufsize=1, env=env)

    def send(msg):
        p.stdin.write(json.dumps(msg) + "\n")
        p.stdin.flush()
        while True:
            line = json.loads(p.stdout.readline())
            if line.get("id") == msg["id"]:
                return line

    send(INIT)
    p.stdin.write(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}) + "\n")
    r = send({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
              "params": {"name": "outline_project", "arguments": {"language": language, "depth": 0, "format": fmt}}})
    p.stdin.close()
    _, _, ru = os.wait4(p.pid, 0)
    wall = time.monotonic() - t0
    return ru.ru_utime + ru.ru_stime, wall, ru.ru_minflt, ru.ru_maxrss / 1024, json.dumps(r["result"])


php = subprocess.run([os.path.join(here, "php_corpora.sh")], capture_output=True, text=True, check=True).stdout.split()
calls = [("Go page", os.path.join(here, "corpora", "go-std"), "go", "json", []),
         ("Illuminate list", php[0], "laravel", "list", ["-max-output", "0"]),
         ("Symfony list", php[1], "symfony", "list", ["-max-output", "0"])]
print(f"{binary}, runs {runs}, load average {os.getloadavg()[0]:.2f}, "
      f"THP {open('/sys/kernel/mm/transparent_hugepage/enabled').read().strip()}")
if not (old and os.environ.get("COMPARE_ONLY")):
    print("| call | setting | CPU s | / tuned | wall s | minor faults | peak RSS MB |")
    print("|---|---|---|---|---|---|---|")
for name, root, language, fmt, flags in ([] if old and os.environ.get("COMPARE_ONLY") else calls):
    got = {s: [] for s, _ in SETTINGS}
    want = None
    for _ in range(runs):
        for s, tunables in SETTINGS:
            cpu, wall, flt, rss, answer = session(root, language, fmt, flags, tunables)
            want = want or answer
            if answer != want:
                sys.exit(f"{name}: the answer under {s} differs")
            got[s].append((cpu, wall, flt, rss))
    base = statistics.median(c for c, _, _, _ in got["tuned"])
    for s, _ in SETTINGS:
        cpu = statistics.median(c for c, _, _, _ in got[s])
        wall = statistics.median(w for _, w, _, _ in got[s])
        flt = statistics.median(f for _, _, f, _ in got[s])
        rss = statistics.median(r for _, _, _, r in got[s])
        print(f"| {name} | {s} | {cpu:.3f} | {cpu / base:.2f} | {wall:.3f} | {flt:.0f} | {rss:.0f} |", flush=True)
if old:
    print()
    print(f"As a client starts them: {old} (old) and {binary} (new)")
    print("| call | CPU s old → new | new / old | wall s old → new |")
    print("|---|---|---|---|")
    for name, root, language, fmt, flags in calls:
        got = {old: [], binary: []}
        want = None
        for _ in range(runs):
            for b in (old, binary):
                cpu, wall, _, _, answer = session(root, language, fmt, flags, None, b)
                want = want or answer
                if answer != want:
                    sys.exit(f"{name}: {b} answers differently")
                got[b].append((cpu, wall))
        oc, nc = (statistics.median(c for c, _ in got[b]) for b in (old, binary))
        ow, nw = (statistics.median(w for _, w in got[b]) for b in (old, binary))
        print(f"| {name} | {oc:.3f} → {nc:.3f} | {nc / oc:.3f} | {ow:.3f} → {nw:.3f} |", flush=True)
print(f"load average at end {os.getloadavg()[0]:.2f}")
