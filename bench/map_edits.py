#!/usr/bin/env python3
"""outline_map answers of two builds, and after a chain of edits, compared.

  bench/map_edits.py OLD_BINARY NEW_BINARY CORPUS LANGUAGE EDIT_FILE [QUERY_JSON ...]

CORPUS is copied to a temporary directory first (the copy is edited, never the corpus). Then, in
both resolve modes (scoped, `-resolve name`), the map's default text answer, a JSON answer with a
large budget and each QUERY (text and JSON) are asked of one OLD and one NEW server and must be
equal. Last, one NEW server answers after each of a chain of edits of EDIT_FILE, and each answer must equal a
fresh NEW server's on the same files. Prints the differences found; exits 1 when there are any.
The chain: a function with calls appended, another appended, the file's first function or method
renamed, (PHP) its first `use` import changed, the file cut in half, a copy of it added beside it,
the file removed, restored.
"""
import tempfile
import json, os, re, subprocess, sys, time, shutil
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
    text = orig.decode("utf-8", "replace")
    renamed = re.sub(r"(func(?:tion)?\s+(?:\([^)]*\)\s*)?)(\w+)\(", r"\1\2Renamed(", text, count=1).encode()
    copy = os.path.splitext(path)[0] + "Copy" + ext
    # (what, the edited file's content or None for removed, a copy of it beside it or not)
    steps = [("a function appended", orig + edits[0].encode(), False),
             ("another appended", orig + (edits[0] + edits[1]).encode(), False),
             ("its first function or method renamed", renamed, False)]
    if ext == ".php":
        imported = re.sub(r"(?m)^use\s+[^;(]+;", lambda m: "use Bench\\Gone\\Thing;", text, count=1).encode()
        steps.append(("its first use import changed", imported, False))
    steps += [("cut in half", orig[: len(orig) // 2], False),
              ("a copy of it added beside it", orig, True),
              ("removed", None, False),
              ("restored", orig, False)]
    for i, (what, content, copied) in enumerate(steps):
        if content is None: os.remove(path)
        else: open(path, "wb").write(content)
        if copied: open(copy, "wb").write(orig)
        elif os.path.exists(copy): os.remove(copy)
        time.sleep(0.01)
        for p in (path, copy):
            if os.path.exists(p): os.utime(p, ns=(time.time_ns(), time.time_ns() - 5_000_000_000 + i))
        for q in qs[:2]:
            got = s.call(q); f = S(new_bin); want = f.call(q); f.close()
            if got != want: print("DIFF after edit", i, what, q); bad += 1
    print("chain of", len(steps), "edits checked:", ", ".join(w for w, _, _ in steps))
finally:
    open(path, "wb").write(orig); s.close()
print("differences:", bad)
shutil.rmtree(tmp)
sys.exit(1 if bad else 0)
