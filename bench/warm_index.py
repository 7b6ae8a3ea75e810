#!/usr/bin/env python3
"""Warm-index benchmark: one server session on a corpus, against ctags -R on the same tree.

  bench/warm_index.py CORPUS LANGUAGE SYMBOL EDIT_FILE [CTAGS_LANGUAGES]

In one run: ctags -R (wall, CPU); then one server session: a cold first call, a warm second call
of the same query, a call after touching one file (new modification time, same content), a call
after a real edit of that file (a function appended; the file is restored afterwards), and 50
repeated warm calls, with the server's resident memory after each step and its peak. Every
answer after a change is compared with a fresh server's (cold) answer for the same files.
CPU is the server's user + system time for the call (/proc/PID/stat), which a loaded machine
inflates less than wall time; its ratio is to ctags' CPU time.
"""
import json, os, resource, subprocess, sys, time

here = os.path.dirname(os.path.abspath(__file__))
binary = os.environ.get("TARNWICK_BINARY", os.path.join(os.path.dirname(here), "build", "mcp-tarnwick"))
corpus, language, symbol, edit = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
ctags_lang = sys.argv[5] if len(sys.argv) > 5 else None
edit_path = os.path.join(corpus, edit)
# What the edit appends, by the edited file's extension.
APPEND = {".go": "\nfunc benchWarmAdded() { benchWarmAdded() }\n",
          ".php": "\nfunction benchWarmAdded() { benchWarmAdded(); }\n"}

INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}


class Server:
    def __init__(self, exe=None):
        self.p = subprocess.Popen([exe or binary, "-experimental", "-root", corpus], stdin=subprocess.PIPE,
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
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def call(self, name, args):
        self.next += 1
        c0 = self.cpu()
        t0 = time.monotonic()
        r = self.send({"jsonrpc": "2.0", "id": self.next, "method": "tools/call",
                       "params": {"name": name, "arguments": args}})
        dt = time.monotonic() - t0
        self.last_cpu = self.cpu() - c0
        res = r["result"]
        if res.get("isError"):
            sys.exit("error answer: %s" % res["content"][0]["text"][:300])
        return dt, json.dumps(res["content"])

    def rss(self):
        vals = {}
        with open("/proc/%d/status" % self.p.pid) as f:
            for line in f:
                k, _, v = line.partition(":")
                if k in ("VmRSS", "VmHWM"):
                    vals[k] = int(v.split()[0]) / 1024
        return vals["VmRSS"], vals["VmHWM"]

    def close(self):
        self.p.stdin.close()
        self.p.wait()


def cold(name, args):
    s = Server()
    _, out = s.call(name, args)
    s.close()
    return out


def ctags():
    tags = "/tmp/warm-index-bench.tags"
    cmd = ["ctags", "-R", "-f", tags] + (["--languages=" + ctags_lang] if ctags_lang else []) + [corpus]
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.monotonic()
    subprocess.run(cmd, check=True)
    wall = time.monotonic() - t0
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


queries = [("outline_symbol", {"symbol": symbol, "language": language, "depth": 1, "format": "json",
                               "relations": ["calls"]}),
           ("outline_project", {"language": language, "depth": 0, "format": "json"})]

ct_wall, ct_cpu = ctags()
print("corpus %s, ctags -R: %.2f s wall, %.2f s CPU" % (corpus, ct_wall, ct_cpu))
rows = []
# The binary before the warm index (BASELINE_BINARY), cold, for "cold no slower than today".
baseline = os.environ.get("BASELINE_BINARY")
if baseline:
    b = Server(baseline)
    t, base_answer = b.call(*queries[0])
    rows.append(("%s: cold call, binary before the warm index" % queries[0][0], t, b.last_cpu, b.rss()))
    b.close()
original = open(edit_path, "rb").read()
st = os.stat(edit_path)
s = Server()
try:
    for name, args in queries:
        label = name
        t, a = s.call(name, args)
        rows.append((label + (": cold first call" if name == queries[0][0] else ": first call (index warm from the query before)"), t, s.last_cpu, s.rss()))
        t, b = s.call(name, args)
        assert a == b, "warm answer differs"
        rows.append((label + ": warm second call", t, s.last_cpu, s.rss()))
        os.utime(edit_path)
        t, c = s.call(name, args)
        assert c == cold(name, args), "answer after touching differs from cold"
        rows.append((label + ": after touching one file", t, s.last_cpu, s.rss()))
        with open(edit_path, "ab") as f:
            f.write(APPEND[os.path.splitext(edit_path)[1]].encode())
        t, d = s.call(name, args)
        assert d == cold(name, args), "answer after an edit differs from cold"
        rows.append((label + ": after editing one file", t, s.last_cpu, s.rss()))
        with open(edit_path, "wb") as f:
            f.write(original)
        os.utime(edit_path, ns=(st.st_atime_ns, st.st_mtime_ns))
        time.sleep(2.1)  # past the racily-clean window, so the restored file is read once more and settles
        s.call(name, args)
    name, args = queries[0]
    times, cpus = [], []
    for i in range(50):
        t, _ = s.call(name, args)
        times.append(t)
        cpus.append(s.last_cpu)
        if i == 9:
            rows.append(("%s: 10 more warm calls (mean)" % name, sum(times) / len(times), sum(cpus) / len(cpus), s.rss()))
    rows.append(("%s: 50 more warm calls (mean)" % name, sum(times) / len(times), sum(cpus) / len(cpus), s.rss()))
finally:
    with open(edit_path, "wb") as f:
        f.write(original)
    os.utime(edit_path, ns=(st.st_atime_ns, st.st_mtime_ns))
    s.close()

print("| call | wall s | / ctags wall | CPU s | / ctags CPU | RSS after MB | peak RSS MB |")
print("|---|---|---|---|---|---|---|")
for label, t, c, (rss, hwm) in rows:
    print("| %s | %.3f | %.3f× | %.2f | %.3f× | %.0f | %.0f |" % (label, t, t / ct_wall, c, c / ct_cpu, rss, hwm))
