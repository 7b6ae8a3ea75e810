#!/usr/bin/env python3
"""The cost of the scoped PHP reading and resolution on a shared, loaded machine: two server
binaries run in turn (old, new, old, new, ...) so that both meet the same load, over Illuminate
(laravel) and Symfony (bench/php_corpora.sh), outline_project at depth 0 with language php,
cold (-cache=false) and warm (the on-disk index of an earlier run loaded; each binary its own
scratch copy of the corpus, so the shared corpora stay untouched). Prints the medians of CPU
(user + system) and wall time, the ratio new / old, and ctags -R on the same files.

  bench/php_resolve_cost.py OLD_BINARY NEW_BINARY [RUNS]     e.g. /work/base-6e2/mcp-tarnwick build/mcp-tarnwick 7
"""
import os, resource, shutil, statistics, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.abspath(__file__))
old, new = sys.argv[1], sys.argv[2]
n = int(sys.argv[3]) if len(sys.argv) > 3 else 7
req = (b'{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},'
       b'"clientInfo":{"name":"bench","version":"1"}}}\n{"jsonrpc":"2.0","method":"notifications/initialized"}\n'
       b'{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"outline_project",'
       b'"arguments":{"language":"php","depth":0}}}\n')
roots = subprocess.run([os.path.join(here, "php_corpora.sh")], capture_output=True, text=True, check=True).stdout.split()
scratch = tempfile.mkdtemp()


def timed(args, cwd=None, stdin=None):
    r0, t0 = resource.getrusage(resource.RUSAGE_CHILDREN), time.time()
    subprocess.run(args, cwd=cwd, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (r1.ru_utime - r0.ru_utime) + (r1.ru_stime - r0.ru_stime), time.time() - t0


def serve(b, root, warm):
    return timed([b, "-root", root, "-experimental", "-max-output", "0"] + ([] if warm else ["-cache=false"]), stdin=req)


try:
    for name, root in zip(("laravel", "symfony"), roots):
        copies = {}
        for tag, b in (("old", old), ("new", new)):
            d = os.path.join(scratch, tag + "-" + name)
            shutil.copytree(root, d, ignore=shutil.ignore_patterns(".ai-knowledge"))
            os.makedirs(os.path.join(d, ".ai-knowledge"))  # the index is saved only beside a store
            copies[b] = d
            serve(b, d, True)  # writes the index file the warm runs load
        ctags = statistics.median(timed(["ctags", "-R", "--languages=PHP", "-f", "-", "."], cwd=root)[0] for _ in range(n))
        for mode in ("cold", "warm"):
            res = {old: [], new: []}
            for _ in range(n):
                for b in (old, new):
                    res[b].append(serve(b, copies[b], mode == "warm"))
            oc, nc = (statistics.median(x[0] for x in res[b]) for b in (old, new))
            ow, nw = (statistics.median(x[1] for x in res[b]) for b in (old, new))
            print(f"{name} {mode}: cpu {oc*1000:.0f} -> {nc*1000:.0f} ms ({nc/oc:.2f}x), wall {ow*1000:.0f} -> "
                  f"{nw*1000:.0f} ms ({nw/ow:.2f}x); new cpu / ctags cpu ({ctags*1000:.0f} ms) {nc/ctags:.1f}x", flush=True)
finally:
    shutil.rmtree(scratch)
