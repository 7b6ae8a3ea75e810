#!/usr/bin/env python3
"""Sessions benchmark: the first outline call of a new server, with and without the index kept on
disk, against ctags -R on the same tree, in one run.

  bench/sessions.py NAME ROOT LANGUAGE CTAGS_LANGUAGES EDIT_FILE

Two queries:
  page   outline_project {language, depth 0, format "json"} under the default -max-output (60000
         bytes): the first page of the whole project, what an assistant asks first;
  list   outline_project {language, depth 0, format "list"} with -max-output 0: the whole project.
Rows, each a new server unless said otherwise:
  cold, 1 / 2 threads        -cache=false -jobs 1 / -jobs 2 (list, and page for 2 threads: the
                             first call of a new session without the cache)
  first session              the cache on (the default), no cache yet: the index is written at exit
  new session, with cache    the cache is loaded, every file's stamp checked, nothing read
  warm                       a session's second call
  after one edit             that session, one file appended to (restored afterwards)
SESSIONS_ROWS=page leaves the list rows out (the synthetic 16,000-file tree's lists take minutes).
Wall time is the client's, from request to answer. CPU is the server's (user + system, from wait4)
for a session of that one call: start-up, the call, and for the first session the cache written in
the background and at exit. ctags runs first, in the same run. Every answer is compared with the
cold one.
"""
import json, os, re, subprocess, sys, time

here = os.path.dirname(os.path.abspath(__file__))
binary = os.environ.get("TARNWICK_BINARY", os.path.join(os.path.dirname(here), "build", "mcp-tarnwick"))
name, corpus, language, ctags_lang, edit = sys.argv[1:6]
edit_path = os.path.join(corpus, edit)
APPEND = {".go": "\nfunc benchSessionAdded() { benchSessionAdded() }\n",
          ".php": "\nfunction benchSessionAdded() { benchSessionAdded(); }\n",
          ".js": "\nfunction benchSessionAdded() { benchSessionAdded(); }\n"}
INIT = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}
PAGE = ("outline_project", {"language": language, "depth": 0, "format": "json"})
LIST = ("outline_project", {"language": language, "depth": 0, "format": "list"})
CACHE_DIR = os.path.join(corpus, ".ai-knowledge", "cache")


class Server:
    def __init__(self, *flags):
        self.p = subprocess.Popen([binary, "-experimental", "-root", corpus, *flags],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True, bufsize=1)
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

    def call(self, query):
        self.next += 1
        t0 = time.monotonic()
        r = self.send({"jsonrpc": "2.0", "id": self.next, "method": "tools/call",
                       "params": {"name": query[0], "arguments": query[1]}})
        dt = time.monotonic() - t0
        res = r["result"]
        if res.get("isError"):
            sys.exit("error answer: %s" % res["content"][0]["text"][:300])
        return dt, json.dumps(res["content"])

    def peak_mb(self):
        with open("/proc/%d/status" % self.p.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024
        return 0

    def close(self):
        """Ends the session (the cache is written by then); returns the server's CPU seconds and stderr."""
        self.p.stdin.close()
        err = self.p.stderr.read()
        _, _, ru = os.wait4(self.p.pid, 0)
        self.p.returncode = 0
        return ru.ru_utime + ru.ru_stime, err


def ctags():
    t0 = time.monotonic()
    cmd = ["ctags", "-R", "-f", "/dev/null", "--languages=" + ctags_lang, corpus]
    p = subprocess.Popen(cmd, stderr=subprocess.DEVNULL)
    _, _, ru = os.wait4(p.pid, 0)
    return time.monotonic() - t0, ru.ru_utime + ru.ru_stime


def source_bytes():
    n = 0
    ext = os.path.splitext(edit)[1]
    for d, dirs, files in os.walk(corpus):
        dirs[:] = [x for x in dirs if not x.startswith(".") and x not in ("vendor", "node_modules", "dist", "testdata")]
        n += sum(os.path.getsize(os.path.join(d, f)) for f in files if f.endswith(ext))
    return n


def remove_cache():
    if os.path.isdir(CACHE_DIR):
        for f in os.listdir(CACHE_DIR):
            os.remove(os.path.join(CACHE_DIR, f))


load_before = open("/proc/loadavg").read().split()[0]
ct_wall, ct_cpu = ctags()
rows = []


def row(label, wall, cpu, peak, note=""):
    rows.append((label, wall, cpu, peak, note))


def session(query, *flags):
    """One server, one call: (wall, answer, CPU, peak MB, stderr)."""
    srv = Server(*flags)
    t, a = srv.call(query)
    peak = srv.peak_mb()
    cpu, err = srv.close()
    return t, a, cpu, peak, err


remove_cache()
lists = os.environ.get("SESSIONS_ROWS", "all") != "page"
want_list = None
for jobs in (("1", "2") if lists else ()):
    t, a, cpu, peak, _ = session(LIST, "-cache=false", "-max-output", "0", "-jobs", jobs)
    want_list = want_list or a
    assert a == want_list, "answers differ between thread counts"
    row("cold, %s thread%s, list" % (jobs, "s" if jobs != "1" else ""), t, cpu, peak)
t, want, cpu, peak, _ = session(PAGE, "-cache=false", "-jobs", "2")
row("cold, 2 threads, page (new session without the cache)", t, cpu, peak)

t, a, cpu, peak, _ = session(PAGE)
assert a == want
row("first session, page; the cache written", t, cpu, peak)
cache_files = [os.path.join(CACHE_DIR, f) for f in os.listdir(CACHE_DIR) if f.endswith(".idx")]
cache_size = sum(os.path.getsize(f) for f in cache_files)

t, a, cpu, peak, err = session(PAGE)
assert a == want, "answer with the cache differs from the cold one"
row("**new session with the cache, page**", t, cpu, peak)
if lists:
    t, a, cpu, peak, _ = session(LIST, "-max-output", "0")
    assert a == want_list, "list with the cache differs from the cold one"
    row("new session with the cache, list", t, cpu, peak)

s = Server()
s.call(PAGE)
t, a = s.call(PAGE)
assert a == want
row("warm (a session's second call), page", t, None, s.peak_mb())
original = open(edit_path, "rb").read()
st = os.stat(edit_path)
try:
    with open(edit_path, "ab") as f:
        f.write(APPEND[os.path.splitext(edit_path)[1]].encode())
    t, edited = s.call(PAGE)
    row("after one edit (same session), page", t, None, s.peak_mb())
    s.close()
    _, cold_edited, _, _, _ = session(PAGE, "-cache=false")
    assert edited == cold_edited, "answer after the edit differs from a cold one"
finally:
    with open(edit_path, "wb") as f:
        f.write(original)
    os.utime(edit_path, ns=(st.st_atime_ns, st.st_mtime_ns))
load = re.search(r"outline cache: (\d+) files loaded in ([\d.]+) ms \(read ([\d.]+), check ([\d.]+), records ([\d.]+)(?:, index ([\d.]+))?\)", err)

print("### %s\n" % name)
print("ctags -R: %.2f s wall, %.2f s CPU; sources %.1f MB; cache %.1f MB (%.0f %% of the sources)" %
      (ct_wall, ct_cpu, source_bytes() / 1e6, cache_size / 1e6, 100.0 * cache_size / max(1, source_bytes())), end="")
if load:
    print("; cache load %s ms for %s files (read %s, checksum + structure check %s, records %s%s)" %
          (load.group(2), load.group(1), load.group(3), load.group(4), load.group(5),
           ", the index built beside the walk %s" % load.group(6) if load.group(6) else ""), end="")
print("; load average before: %s" % load_before)
print()
print("| call | wall s | / ctags wall | server CPU s | / ctags CPU | peak RSS MB |")
print("|---|---|---|---|---|---|")
for label, wall, cpu, peak, _ in rows:
    print("| %s | %.3f | %.3f | %s | %s | %.0f |" % (
        label, wall, wall / ct_wall, "%.2f" % cpu if cpu is not None else "", "%.2f" % (cpu / ct_cpu) if cpu is not None else "",
        peak))
print()
