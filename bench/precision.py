#!/usr/bin/env python3
"""Scores the outline's `calls` and `calledBy` of sampled Go functions against the Go toolchain's
own static call graph (bench/precision/callgraph.go: go/ssa + callgraph/static, calls through
an interface value counted as calls of the interface's method).

  bench/precision.py BINARY [SERVER_ARGS...]        e.g. bench/precision.py build/mcp-tarnwick -resolve name

The corpus is bench/corpora/go-src (made by bench/go_bench.sh: the Go sources without testdata
and vendor). The call graph of the standard library ("std", tests included) is built once into
bench/out/precision/edges.tsv (needs golang-go and golang-golang-x-tools-dev; no network).

Sample: every n-th function and method with a body declared in net/http, encoding/json and
go/parser (test files included), by name, SAMPLE in all (default 250). For each, one
outline_symbol query per kind at depth 1 as JSON; the root's children are the pairs shown. A
child is one pair when it is a declaration of the project (function or method; an interface's
method counts); a child matched by name ("resolution": "name") is shown but not asserted; a
leaf standing for many candidates, or a name no declaration stands for, is no pair. Callers in
cmd/ are left out on both sides (the graph covers std only).
"""
import json, os, re, subprocess, sys, collections

here = os.path.dirname(os.path.abspath(__file__))
corpus = os.path.join(here, "corpora", "go-src")
outdir = os.path.join(here, "out", "precision")
PKGS = ["net/http", "encoding/json", "go/parser"]
SAMPLE = int(os.environ.get("SAMPLE", "250"))


def edges():
    path = os.path.join(outdir, "edges.tsv")
    if not os.path.exists(path):
        os.makedirs(outdir, exist_ok=True)
        exe = os.path.join(outdir, "callgraph")
        env = dict(os.environ, GOPATH="/usr/share/gocode", GO111MODULE="off", GOFLAGS="")
        subprocess.run(["go", "build", "-o", exe, os.path.join(here, "precision", "callgraph.go")], env=env,
                       check=True, cwd=os.path.join(here, "precision"))
        goroot = subprocess.run(["go", "env", "GOROOT"], capture_output=True, text=True, env=env).stdout.strip()
        with open(path + ".tmp", "w") as f:
            subprocess.run([exe, "std"], stdout=f, env=env, check=True, cwd=os.path.join(goroot, "src"))
        os.rename(path + ".tmp", path)
    calls, callers = collections.defaultdict(set), collections.defaultdict(set)
    for line in open(path):
        a, b = line.rstrip("\n").split("\t")
        calls[a].add(b)
        callers[b].add(a)
    return calls, callers


class Session:
    def __init__(self, binary, args):
        self.p = subprocess.Popen([binary, "-experimental", "-root", corpus, "-max-output", "0"] + args,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.id = 0
        self.send({"method": "initialize", "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                                                      "clientInfo": {"name": "precision", "version": "1"}}})
        self.p.stdin.write(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}) + "\n")

    def send(self, msg):
        self.id += 1
        msg = dict(msg, jsonrpc="2.0", id=self.id)
        self.p.stdin.write(json.dumps(msg) + "\n")
        self.p.stdin.flush()
        while True:
            m = json.loads(self.p.stdout.readline())
            if m.get("id") == self.id:
                return m

    def call(self, name, args):
        m = self.send({"method": "tools/call", "params": {"name": name, "arguments": args}})
        return "\n".join(c["text"] for c in m["result"]["content"])


def key(sym):
    d = os.path.dirname(sym["file"])
    return d + "|" + sym["name"]


def main():
    binary, args = sys.argv[1], sys.argv[2:]
    calls, callers = edges()
    s = Session(binary, args)
    listing = s.call("outline_project", {"language": "go", "depth": 0, "format": "list", "relations": ["calls"]})
    decls = []
    declared = set()  # (file, line, name) of every function and method; "I" for interfaces
    line_re = re.compile(r"^(\S+) \[([^:\]]+):(\d+)\] \((\S+)\) \u2014 (function|method|interface)")
    for line in listing.split("\n"):
        m = line_re.match(line)
        if not m:
            continue
        if m.group(5) == "interface":
            declared.add((m.group(2), "I", m.group(1)))
            continue
        declared.add((m.group(2), int(m.group(3)), m.group(1)))
        if os.path.dirname(m.group(2)) in PKGS:
            decls.append((m.group(2), int(m.group(3)), m.group(1)))

    def is_declaration(sym):
        if (sym["file"], sym["line"], sym["name"]) in declared:
            return True
        # An interface's method: "pkg.I.M" where the file declares the interface pkg.I.
        return (sym["file"], "I", sym["name"].rsplit(".", 1)[0]) in declared

    in_corpus = lambda k: not k.startswith("vendor/") and not k.startswith("cmd/")
    decls.sort(key=lambda d: (os.path.dirname(d[0]) + "|" + d[2], d[0], d[1]))
    step = max(1, len(decls) // SAMPLE)
    sample = decls[::step][:SAMPLE]
    totals = collections.defaultdict(lambda: collections.Counter())
    for file, line, name in sample:
        pkg = os.path.dirname(file)
        me = pkg + "|" + name
        for kind, truth in (("calls", calls.get(me, set())), ("calledBy", callers.get(me, set()))):
            truth = {k for k in truth if in_corpus(k) and k != me}  # a recursion is no pair of two
            text = s.call("outline_symbol", {"symbol": name, "language": "go", "depth": 1, "relations": [kind],
                                             "format": "json"})
            roots = [r for r in json.loads(text) if r["symbol"]["file"] == file and r["symbol"]["line"] == line]
            asserted, guessed = set(), set()
            for r in roots:
                for c in r.get("children", []):
                    sym = c["symbol"]
                    if sym["kind"] not in ("function", "method") or "candidates" in c:
                        continue
                    if not is_declaration(sym):
                        continue  # a name no declaration stands for: shown as written, no pair
                    (guessed if c.get("resolution") == "name" else asserted).add(key(sym))
            if kind == "calledBy":
                asserted = {k for k in asserted if not k.startswith("cmd/")}
                guessed = {k for k in guessed if not k.startswith("cmd/")}
            guessed -= asserted
            shown = asserted | guessed
            if os.environ.get("DEBUG"):
                for k in sorted(asserted - truth): print("FP", kind, me, "->", k, file=sys.stderr)
                for k in sorted(guessed - truth)[:3]: print("FPguess", kind, me, "->", k, file=sys.stderr)
                for k in sorted(truth - shown): print("MISS", kind, me, "->", k, file=sys.stderr)
            t = totals[(pkg, kind)]
            t["asserted"] += len(asserted)
            t["asserted_true"] += len(asserted & truth)
            t["shown"] += len(shown)
            t["shown_true"] += len(shown & truth)
            t["truth"] += len(truth)
            t["found"] += len(truth & shown)
            t["bytes"] += len(text.encode())
    s.p.stdin.close()
    s.p.wait()

    def ratio(a, b):
        return "%.3f" % (a / b) if b else "-"

    print("| package | kind | pairs shown | asserted | precision asserted | precision shown | recall | true pairs |")
    print("|---|---|---|---|---|---|---|---|")
    grand = collections.defaultdict(collections.Counter)
    for (pkg, kind), t in sorted(totals.items()):
        grand[kind].update(t)
        grand["all"].update(t)
        print("| %s | %s | %d | %d | %s | %s | %s | %d |" % (pkg, kind, t["shown"], t["asserted"],
              ratio(t["asserted_true"], t["asserted"]), ratio(t["shown_true"], t["shown"]),
              ratio(t["found"], t["truth"]), t["truth"]))
    for kind in ("calls", "calledBy", "all"):
        t = grand[kind]
        print("| **all** | %s | %d | %d | **%s** | **%s** | **%s** | %d |" % (kind, t["shown"], t["asserted"],
              ratio(t["asserted_true"], t["asserted"]), ratio(t["shown_true"], t["shown"]),
              ratio(t["found"], t["truth"]), t["truth"]))
    print("\nsampled functions: %d; answer bytes: %d" % (len(sample), grand["all"]["bytes"]))


if __name__ == "__main__":
    main()
