#!/usr/bin/env python3
"""Launch-to-answer time of the server: the moment a client starts the command until the answer to
`initialize` arrives on standard output, for the built binary alone and through scripts/serve (its
fast path, on a tree that is already built). Median of N runs each, interleaved.

    python3 bench/serve_launch.py [RUNS]      (scripts/serve -h must have built the binary once)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
runs = int(sys.argv[1]) if len(sys.argv) > 1 else 30
init = (b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",'
        b'"capabilities":{},"clientInfo":{"name":"bench","version":"0"}}}\n')


def launch(cmd):
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    p.stdin.write(init)
    p.stdin.flush()
    line = p.stdout.readline()
    elapsed = time.perf_counter() - start
    p.stdin.close()
    p.wait()
    if b'"id":1' not in line:
        sys.exit(f"no initialize answer from {cmd[0]}: {line!r}")
    return elapsed


with tempfile.TemporaryDirectory() as root:
    commands = {
        "binary": [os.path.join(here, "build-serve", "mcp-tarnwick"), "-root", root],
        "scripts/serve": [os.path.join(here, "scripts", "serve"), "-root", root],
    }
    launch(commands["scripts/serve"])  # builds if needed, warms the caches
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, cmd in commands.items():
            times[name].append(launch(cmd))
    base = statistics.median(times["binary"])
    print(f"runs: {runs} each, interleaved")
    print("| command | median ms | min ms | ratio to binary |")
    print("|---|---|---|---|")
    for name, ts in times.items():
        med = statistics.median(ts)
        print(f"| {name} | {med * 1000:.1f} | {min(ts) * 1000:.1f} | {med / base:.2f}x |")
