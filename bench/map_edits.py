#!/usr/bin/env python3
"""outline_map answers of two builds, and after a chain of edits, compared.

  bench/map_edits.py OLD_BINARY NEW_BINARY CORPUS LANGUAGE EDIT_FILE [QUERY_JSON ...]

CORPUS is copied to a temporary directory first (the copy is edited, never the corpus). Then, in
both resolve modes (scoped, `-resolve name`), the map's default text answer, a JSON answer with a
large budget and each QUERY (text and JSON) are asked of one OLD and one NEW server and must be
equal. Last, one NEW server answers after each of a chain of edits of EDIT_FILE (a function with
calls appended, another appended, the file cut in half, restored), and each answer must equal a
fresh NEW server's on the same files. Prints the differences found; exits 1 when there are any.
"""
import tempfile
import json, os, subprocess, sys, time, shutil
old_bin, new_bin, source, lang, edit = sys.argv[1:6]
tmp = tempfile.mkdtemp(prefix="map-edits-")
corpus = os.path.join(tmp, "tree")
shutil.copytree(source, corpus, symlinks=True)
queries = [json.loads(q) for q in sys.argv[6:]]
INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize","params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "b", "version": "1"}}}
class S:
    def __init__(s, b, extra=()):
        s.p = subprocess.Popen([b, "-experimental", "-cache=false", *extra, "-root", corpus], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1); s.n=0; s.send(INIT)
    def send(s, m):
        s.p.stdin.write(json.dumps(m) + "\n"); s.p.stdin.flush()
        while True:
            l = json.loads(s.p.stdout.readline())
            if l.get("id") == m["id"]: return l
    def call(s, args):
        s.n+=1
        r = s.send({"jsonrpc": "2.0", "id": s.n, "method": "tools/call", "params": {"name": "outline_map", "arguments": args}})
        return [c["text"] for c in r["result"]["content"]]
    def close(s): s.p.stdin.close(); s.p.wait()
base = {"language": lang}
qs = [base, dict(base, format="json", max_tokens=200000)] + [dict(base, **q) for q in queries] + [dict(base, format="json", max_tokens=100000, **q) for q in queries]
bad = 0
for extra in ([], ["-resolve", "name"]):
    a, b = S(old_bin, extra), S(new_bin, extra)
    for q in qs:
        if a.call(q) != b.call(q): print("DIFF old/new", extra, q); bad += 1
    a.close(); b.close()
print("old/new compared:", len(qs) * 2, "answers")
# chain of edits in one session of the new build, each answer against a fresh server
path = os.path.join(corpus, edit); orig = open(path, "rb").read()
ext = os.path.splitext(path)[1]
edits = {".go": ["\nfunc benchMapAdded() { Println(); Errorf(\"\") }\n", "\nfunc benchMapOther() { benchMapAdded() }\n"],
         ".php": ["\nfunction benchMapAdded() { benchMapAdded(); }\n", "\nfunction benchMapOther() { benchMapAdded(); }\n"],
         ".js": ["\nfunction benchMapAdded() { benchMapAdded(); }\n", "\nfunction benchMapOther() { benchMapAdded(); }\n"]}[ext]
s = S(new_bin)
try:
    s.call(qs[1])
    steps = [orig + edits[0].encode(), orig + (edits[0] + edits[1]).encode(), orig[: len(orig) // 2], orig]
    for i, content in enumerate(steps):
        open(path, "wb").write(content); time.sleep(0.01)
        os.utime(path, ns=(time.time_ns(), time.time_ns() - 5_000_000_000 + i))
        for q in qs[:2]:
            got = s.call(q); f = S(new_bin); want = f.call(q); f.close()
            if got != want: print("DIFF after edit", i, q); bad += 1
    print("chain of", len(steps), "edits checked")
finally:
    open(path, "wb").write(orig); s.close()
print("differences:", bad)
shutil.rmtree(tmp)
sys.exit(1 if bad else 0)
