#!/usr/bin/env python3
"""One very long input line, then a ping: is the ping answered, and what does the server hold?

Usage: python3 bench/long_line.py [BINARY ...]   (default: build/mcp-tarnwick)

For each binary and each case the server reads the long line and a ping from a pipe, fed in 1 MiB
writes; the script reports whether the ping was answered, what came before it, the wall time and the
peak resident memory (VmHWM of the server process, read just before its input ends).
"""
import json
import subprocess
import sys
import time

MB = 1000 * 1000
PING = b'{"jsonrpc":"2.0","id":2,"method":"ping"}\n'


def cases():
    yield "50 MB, not JSON", b"x" * (50 * MB) + b"\n"
    pad = b"p" * (50 * MB)
    yield "50 MB ping with a 50 MB string", b'{"jsonrpc":"2.0","id":1,"method":"ping","params":{"pad":"' + pad + b'"}}\n'
    yield "100 MB, over the 64 MiB bound", b"x" * (100 * MB) + b"\n"


def peak_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return -1


def run(binary, payload):
    p = subprocess.Popen([binary, "-root", "/tmp"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    start = time.monotonic()
    chunk = 1 << 20
    for off in range(0, len(payload), chunk):
        p.stdin.write(payload[off:off + chunk])
    p.stdin.write(PING)
    p.stdin.flush()
    # The ping's answer is the last line; read until it comes, then measure before closing input.
    lines = []
    while True:
        line = p.stdout.readline()
        if not line:
            break
        lines.append(json.loads(line))
        if lines[-1].get("id") == 2:
            break
    elapsed = time.monotonic() - start
    peak = peak_kib(p.pid)
    p.stdin.close()
    p.wait()
    answered = bool(lines) and lines[-1].get("id") == 2 and lines[-1].get("result") == {}
    before = [l.get("error", {}).get("code", "ok") for l in lines[:-1]]
    return answered, before, elapsed, peak


def main():
    binaries = sys.argv[1:] or ["build/mcp-tarnwick"]
    print("| binary | case | ping answered | answers before it | seconds | peak MiB |")
    print("|---|---|---|---|---|---|")
    for name, payload in cases():
        for b in binaries:
            answered, before, elapsed, peak = run(b, payload)
            print(f"| {b} | {name} | {'yes' if answered else 'NO'} | {before} | {elapsed:.2f} | {peak / 1024:.0f} |")


if __name__ == "__main__":
    main()
