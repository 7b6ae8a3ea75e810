#!/usr/bin/env python3
"""outline_map benchmark: one corpus, against ctags -R and a cold outline_project of the same tree.

  bench/map.py CORPUS LANGUAGE EDIT_FILE CTAGS_LANGUAGES [QUALITY_ARGS_JSON ...]

In one run: ctags -R (wall, CPU); a cold outline_project {"language", "depth": 0} in a fresh
server; then one server session with outline_map {"language"}: cold, warm (the same call again),
after touching EDIT_FILE (new modification time, same content) and after real edits of it (a
function appended, EDITS times (default 5), the median counts; restored at the end). The answer after the edit is compared with a fresh
server's answer for the same files. Each QUALITY_ARGS_JSON is then asked in the same session as
JSON with a large budget; its top 30 symbols by score are printed, and its default-budget text
answer's size. CPU is the server's user + system time for the call (/proc/PID/stat).
"""
import json, os, resource, subprocess, sys, time

here = os.path.dirname(os.path.abspath(__file__))
binary = os.environ.get("TARNWICK_BINARY", os.path.join(os.path.dirname(here), "build", "mcp-tarnwick"))
corpus, language, edit, ctags_lang = sys.argv[1:5]
quality = [json.loads(a) for a in sys.argv[5:]]
edit_path = os.path.join(corpus, edit)
APPEND = {".go": "\nfunc benchMapAdded() { benchMapAdded() }\n",
          ".php": "\nfunction benchMapAdded() { benchMapAdded(); }\n",
          ".js": "\nfunction benchMapAdded() { benchMapAdded(); }\n"}
TICK = os.sysconf("SC_CLK_TCK")
EDITS = int(os.environ.get("EDITS", "5"))  # edits measured one after another; the median counts
INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}


class Server:
    def __init__(self):
        self.p = subprocess.Popen([binary, "-experimental", "-root", corpus], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, bufsize=1)
        self.next = 1
        self.send(INIT)
        self.p.stdin.write(json.dumps({"jsonrpc": "2.0", "method": "notifications/initialized"}) + "\n")

    def send(self, msg):
        self.p.stdin.write(json.dumps(msg) + "\n")
        self.p.stdin.flush()
        while True:
            line = json.loads(self.p.stdout.readline())
            if line.get("id") == msg["id"]:
                return line

    def cpu(self):
        with open("/proc/%d/stat" % self.p.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK

    def call(self, name, args):
        self.next += 1
        c0, t0 = self.cpu(), time.monotonic()
        r = self.send({"jsonrpc": "2.0", "id": self.next, "method": "tools/call",
                       "params": {"name": name, "arguments": args}})
        dt, dc = time.monotonic() - t0, self.cpu() - c0
        res = r["result"]
        if res.get("isError"):
            sys.exit("error answer: %s" % res["content"][0]["text"][:300])
        return dt, dc, [c["text"] for c in res["content"]]

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def fresh(name, args):
    s = Server()
    out = s.call(name, args)
    s.close()
    return out


def ctags():
    tags = "/tmp/map-bench.tags"
    cmd = ["ctags", "-R", "-f", tags, "--languages=" + ctags_lang, corpus]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    subprocess.run(cmd, check=True)
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def load():
    return open("/proc/loadavg").read().split()[0]


def size(texts):
    return sum(len(t.encode()) for t in texts)


print("corpus %s, language %s; load average %s at the start" % (corpus, language, load()))
ct_wall, ct_cpu = ctags()
print("ctags -R: %.2f s wall, %.2f s CPU" % (ct_wall, ct_cpu))
pw, pc, pt = fresh("outline_project", {"language": language, "depth": 0})
print("outline_project depth 0, cold: %.2f s wall, %.2f s CPU, %d bytes" % (pw, pc, size(pt)))

rows = []
args = {"language": language}
original = open(edit_path, "rb").read()
st = os.stat(edit_path)
s = Server()
try:
    w, c, cold = s.call("outline_map", args)
    rows.append(("cold (first call)", w, c, size(cold), "%.2f× outline_project, CPU %.2f×" % (w / pw, c / pc)))
    w, c, warm = s.call("outline_map", args)
    assert warm == cold, "warm answer differs"
    rows.append(("warm (the same call again)", w, c, size(warm), "%.3f× ctags, CPU %.3f×" % (w / ct_wall, c / ct_cpu)))
    os.utime(edit_path)
    w, c, touched = s.call("outline_map", args)
    assert touched == cold, "answer after a touch differs"
    rows.append(("after touching one file", w, c, size(touched), "%.3f× ctags" % (w / ct_wall)))
    walls, cpus = [], []
    for i in range(EDITS):
        with open(edit_path, "ab") as f:
            f.write(APPEND[os.path.splitext(edit_path)[1]].replace("benchMapAdded", "benchMapAdded%d" % i).encode())
        w, c, edited = s.call("outline_map", args)
        walls.append(w)
        cpus.append(c)
    w, c = sorted(walls)[len(walls) // 2], sorted(cpus)[len(cpus) // 2]
    rows.append(("after editing one file (median of %d edits)" % EDITS, w, c, size(edited),
                 "%.3f× ctags, CPU %.3f× ctags' CPU" % (w / ct_wall, c / ct_cpu)))
    assert edited == fresh("outline_map", args)[2], "answer after an edit differs from a fresh server's"
    with open(edit_path, "wb") as f:
        f.write(original)
    os.utime(edit_path, ns=(st.st_atime_ns, st.st_mtime_ns))
    time.sleep(2.1)  # past the racily-clean window
    s.call("outline_map", args)
    tops = []
    for q in quality:
        a = dict(args, **q)
        w, c, text = s.call("outline_map", a)
        rows.append(("%s (warm)" % json.dumps(q), w, c, size(text), "%.3f× ctags" % (w / ct_wall)))
        _, _, js = s.call("outline_map", dict(a, format="json", max_tokens=100000))
        syms = [dict(sym, file=f["file"]) for f in json.loads(js[0])["files"] for sym in f["symbols"]]
        syms.sort(key=lambda x: -x["score"])  # stable: equal scores keep the answer's order
        tops.append((q, text[0], syms[:30], js[-1]))
finally:
    with open(edit_path, "wb") as f:
        f.write(original)
    os.utime(edit_path, ns=(st.st_atime_ns, st.st_mtime_ns))
    s.close()

print("load average %s at the end" % load())
print()
print("| outline_map call | wall s | CPU s | answer bytes | ratio |")
print("|---|---|---|---|---|")
for label, w, c, b, ratio in rows:
    print("| %s | %.3f | %.2f | %d | %s |" % (label, w, c, b, ratio))
for q, text, top, notice in tops:
    print()
    print("### %s: top 30 (%s)" % (json.dumps(q), notice.splitlines()[-1]))
    print()
    print("| # | score | kind | name | file:line |")
    print("|---|---|---|---|---|")
    for i, sym in enumerate(top, 1):
        print("| %d | %.4g | %s | `%s` | %s:%d |" % (i, sym["score"], sym["kind"], sym["name"], sym["file"], sym["line"]))
    print()
    print("Default answer, first lines:")
    print()
    for line in text.splitlines()[:12]:
        print("    " + line)
