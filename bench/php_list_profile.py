#!/usr/bin/env python3
"""Where a cold whole-project list spends the server's CPU: runs RUNS new sessions of one
`outline_project {language, depth 0, format "list"}` under -max-output 0, -cache=false, -jobs 2
inside `perf record -g` and splits the server's samples (both processes: the one that restarts
itself with the allocator settings, and the restarted one) by phase.

  bench/php_list_profile.py BINARY ROOT LANGUAGE [RUNS]
  e.g. bench/php_list_profile.py /tmp/fp/mcp-tarnwick bench/corpora/php/symfony/usr/share/php symfony 2

Call chains need frame pointers: profile a build made with them, e.g.
  cmake -S . -B /tmp/fp -G Ninja -DCMAKE_BUILD_TYPE=Release \\
        -DCMAKE_CXX_FLAGS="-fno-omit-frame-pointer -mno-omit-leaf-frame-pointer -g1"
  cmake --build /tmp/fp --target mcp-tarnwick
A sample goes to the first phase (in the order below) that any frame of its chain names. Page
zeroing is counted apart where a fault's chain names no phase (the C library's allocator keeps
no frame pointers, so most of its chains end there).
"""
import collections, json, os, re, subprocess, sys, tempfile

binary, root, language = sys.argv[1:4]
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 1
here = os.path.abspath(__file__)

if os.environ.get("PROFILE_CHILD"):
    # One session, run under perf by the parent.
    p = subprocess.Popen([binary, "-experimental", "-root", root, "-max-output", "0", "-cache=false", "-jobs", "2"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(msg):
        p.stdin.write(json.dumps(msg) + "\n")
        p.stdin.flush()
        while json.loads(p.stdout.readline()).get("id") != msg["id"]:
            pass

    send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
          "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}})
    p.stdin.write(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}) + "\n")
    send({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
          "params": {"name": "outline_project", "arguments": {"language": language, "depth": 0, "format": "list"}}})
    p.stdin.close()
    p.wait()
    sys.exit(0)

PHASES = [
    ("reading files (open, read, close)", r"readFileIn|readOpenFile|ProjectRoot::read"),
    ("walk of the tree", r"util::walkFiles|findFiles|Walk::"),
    ("PHP reading by tokens", r"phpext::FileAnalysis|phpext::tokenize|phpext::.*Reader"),
    ("framework patterns (Symfony, Laravel, render edges)", r"symfonyext::|laravelext::|appendRenderEdges"),
    ("Twig project part", r"twigext::"),
    ("per-file records (merge into the cache, shrinking)", r"IndexCache::index|extractFile"),
    ("index build (name tables, merge)", r"projectIndex::projectIndex|projectIndex::build|NameTable|fileSymbols|fileRelations"),
    ("resolution", r"Resolver::resolve|PhpResolver|projectIndex::resolve|projectIndex::bind"),
    ("tree walk of the roots", r"walkTree|walkScoped|shownRelations|PreparedQuery::walk|CallerPositions"),
    ("rendering the list and the response line", r"Renderer|appendListLine|toolResponseLine|appendJsonString|appendPrintable"),
    ("malloc_trim", r"malloc_trim|mtrim"),
    ("exit (freeing what the server holds)", r"__run_exit_handlers|~projectIndex|~Server"),
    ("start-up (loader, static initialisation)", r"_dl_|dl_main|_dl_start|__libc_start_main|_GLOBAL__sub|execve"),
]

with tempfile.TemporaryDirectory() as tmp:
    data = os.path.join(tmp, "perf.data")
    env = dict(os.environ, PROFILE_CHILD="1")
    for k in range(runs):
        out = data if runs == 1 else f"{data}.{k}"
        subprocess.run(["perf", "record", "-q", "-F", "4999", "-g", "-o", out, "--", sys.executable, here,
                        binary, root, language], env=env, check=True, stderr=subprocess.DEVNULL)
    script = ""
    for k in range(runs):
        out = data if runs == 1 else f"{data}.{k}"
        script += subprocess.run(["perf", "script", "-i", out, "-F", "comm,ip,sym"], capture_output=True,
                                 text=True).stdout + "\n\n"

count, zeroing, total = collections.Counter(), 0, 0
for block in script.split("\n\n"):
    lines = [l for l in block.split("\n") if l.strip()]
    if not lines:
        continue
    comm = lines[0].split()[0]
    if comm not in ("exe", "mcp-tarnwick"):
        continue
    frames = [l.strip().split(None, 1)[1] if len(l.strip().split(None, 1)) > 1 else "" for l in lines[1:]]
    total += 1
    faulting = any(("folio_zero_user" in f or "clear_page" in f) for f in frames[:6])
    zeroing += faulting
    if comm == "mcp-tarnwick":  # the process before it restarts itself
        count["start-up before the restart (the first process)"] += 1
        continue
    phase = next((name for f in frames for name, rx in PHASES if re.search(rx, f)), None)
    if phase is None:
        if faulting or any("exc_page_fault" in f for f in frames[:8]):
            phase = "fresh pages: faults and zeroing, outside the phases above"
        elif any(re.search(r"malloc|_int_free|cfree|unlink_chunk|operator new|operator delete|madvise", f)
                 for f in frames[:3]):
            phase = "allocator (malloc, free, consolidation), outside the phases above"
        else:
            phase = "unattributed (chain lost)"
    count[phase] += 1

print(f"{total} samples of the server; zeroing fresh pages in all: {100 * zeroing / max(total, 1):.0f} %")
print("| phase | share of the server's CPU |")
print("|---|---|")
for name, n in count.most_common():
    print(f"| {name} | {100 * n / total:.0f} % |")
