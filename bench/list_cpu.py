#!/usr/bin/env python3
"""The whole-project list, unbounded: what it costs a new server (cold, -cache=false) and a warm
one, against ctags -R on the same files, for two server binaries run in turn so that both meet
the same load. The query: outline_project {language, depth 0, format "list"} under -max-output 0.

  bench/list_cpu.py OLD_BINARY NEW_BINARY [RUNS]     e.g. /work/base-e76/mcp-tarnwick build/mcp-tarnwick 5

Corpora: Illuminate (laravel) and Symfony (bench/php_corpora.sh), react-dom (bench/js_corpora.sh,
as javascript), each read in place (-cache=false writes nothing). Per binary and corpus:
  cold   CPU (user + system, from wait4) of a server for one call, 2 analysing threads
  warm   CPU of one more call in the same session: (CPU of a session of 1 + WARM calls - CPU of a
         session of 1 call) / WARM, WARM = 6
Medians over RUNS; ctags -R CPU likewise. Every answer is compared with the old binary's.
"""
import json, os, statistics, subprocess, sys

here = os.path.dirname(os.path.abspath(__file__))
old, new = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
WARM = 6
INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}


def session(binary, root, language, calls):
    """CPU seconds of a server that answers `calls` list queries, and the last answer."""
    p = subprocess.Popen([binary, "-experimental", "-root", root, "-max-output", "0", "-cache=false", "-jobs", "2"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(msg):
        p.stdin.write(json.dumps(msg) + "\n")
        p.stdin.flush()
        while True:
            line = json.loads(p.stdout.readline())
            if line.get("id") == msg["id"]:
                return line

    send(INIT)
    p.stdin.write(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}) + "\n")
    answer = None
    for i in range(calls):
        r = send({"jsonrpc": "2.0", "id": i + 1, "method": "tools/call",
                  "params": {"name": "outline_project",
                             "arguments": {"language": language, "depth": 0, "format": "list"}}})
        answer = json.dumps(r["result"])
    p.stdin.close()
    _, _, ru = os.wait4(p.pid, 0)
    return ru.ru_utime + ru.ru_stime, answer


def ctags(root, languages):
    p = subprocess.Popen(["ctags", "-R", "--languages=" + languages, "-f", "/dev/null", "."], cwd=root,
                         stderr=subprocess.DEVNULL)
    _, _, ru = os.wait4(p.pid, 0)
    return ru.ru_utime + ru.ru_stime


php = subprocess.run([os.path.join(here, "php_corpora.sh")], capture_output=True, text=True, check=True).stdout.split()
js = subprocess.run([os.path.join(here, "js_corpora.sh")], capture_output=True, text=True, check=True).stdout.split()
react = next(d for d in js if "react-dom" in d)
corpora = [("Illuminate", php[0], "laravel", "PHP"), ("Symfony", php[1], "symfony", "PHP"),
           ("react-dom", react, "javascript", "JavaScript")]
print(f"runs {runs}, load average {os.getloadavg()[0]:.2f}")
print("| corpus | ctags CPU s | cold CPU s old → new | / ctags | warm call CPU s old → new | / ctags |")
print("|---|---|---|---|---|---|")
for name, root, language, ctags_lang in corpora:
    cold = {old: [], new: []}
    warm = {old: [], new: []}
    tags = []
    want = None
    for _ in range(runs):
        tags.append(ctags(root, ctags_lang))
        for b in (old, new):
            c1, a1 = session(b, root, language, 1)
            cn, an = session(b, root, language, 1 + WARM)
            want = want or a1
            if a1 != want or an != want:
                sys.exit(f"{name}: {b} answers differently")
            cold[b].append(c1)
            warm[b].append(max(cn - c1, 0) / WARM)
    t = statistics.median(tags)
    oc, nc = statistics.median(cold[old]), statistics.median(cold[new])
    ow, nw = statistics.median(warm[old]), statistics.median(warm[new])
    print(f"| {name} | {t:.2f} | {oc:.2f} → {nc:.2f} | {oc / t:.2f} → **{nc / t:.2f}** | {ow:.3f} → {nw:.3f} | "
          f"{ow / t:.2f} → {nw / t:.2f} |", flush=True)
print(f"load average at end {os.getloadavg()[0]:.2f}")
