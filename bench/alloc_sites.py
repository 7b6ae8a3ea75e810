#!/usr/bin/env python3
"""Where a cold whole-project list allocates: runs one session of `outline_project {language,
depth 0, format "list"}` (-max-output 0, -cache=false, -jobs 2) with a counting allocator preloaded
and prints the calls to malloc and operator new by site, the most frequent first.

  bench/alloc_sites.py BINARY ROOT LANGUAGE [ROWS]
  e.g. bench/alloc_sites.py build/mcp-tarnwick bench/corpora/php/symfony/usr/share/php symfony 40

A site is the function that called the allocator and the function that called it (told by the
binary's symbol table, so any build will do; C library and C++ library frames stand for
themselves). The counter is built with the system's C compiler into a temporary directory; it
counts from every thread and writes its table when the server ends (the server ends through
_Exit, which the counter takes over for that).
"""
import bisect, collections, json, os, re, subprocess, sys, tempfile

COUNTER = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>
extern void *__libc_malloc(size_t);
#define N (1 << 20)
static uintptr_t key[N], at0[N], at1[N];
static unsigned long count[N], bytes[N], total;
static __thread int inside;
static inline __attribute__((always_inline)) void *counted(size_t n) {
  if (inside) return __libc_malloc(n);
  inside = 1;
  void *frames[4];
  const int k = backtrace(frames, 4);
  inside = 0;
  const uintptr_t a = k > 1 ? (uintptr_t)frames[1] : 0, b = k > 2 ? (uintptr_t)frames[2] : 0;
  const uintptr_t h0 = a ^ (b << 1);
  size_t h = (h0 * 0x9E3779B97F4A7C15ull) >> 44;
  for (;;) {
    uintptr_t cur = __atomic_load_n(&key[h], __ATOMIC_ACQUIRE);
    if (cur == h0) break;
    if (cur == 0) {
      uintptr_t zero = 0;
      if (__atomic_compare_exchange_n(&key[h], &zero, h0, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        at0[h] = a;
        at1[h] = b;
        break;
      }
      if (zero == h0) break;
    }
    h = (h + 1) & (N - 1);
  }
  __atomic_fetch_add(&count[h], 1, __ATOMIC_RELAXED);
  __atomic_fetch_add(&bytes[h], n, __ATOMIC_RELAXED);
  __atomic_fetch_add(&total, 1, __ATOMIC_RELAXED);
  return __libc_malloc(n);
}
void *malloc(size_t n) { return counted(n); }
void *_Znwm(size_t n) { void *p = counted(n); if (!p) abort(); return p; }
void *_Znam(size_t n) { void *p = counted(n); if (!p) abort(); return p; }
static void dump(void) {
  const char *path = getenv("ALLOC_SITES_OUT");
  FILE *f = path ? fopen(path, "a") : NULL;
  if (!f) return;
  fprintf(f, "total %lu\n", total);
  for (size_t i = 0; i < N; i++) {
    if (!key[i] || count[i] < 100) continue;
    Dl_info d;
    const char *obj = "?";
    uintptr_t o0 = at0[i], o1 = at1[i];
    if (dladdr((void *)at0[i], &d) && d.dli_fname) {
      obj = d.dli_fname;
      o0 -= (uintptr_t)d.dli_fbase;
      o1 -= (uintptr_t)d.dli_fbase;
    }
    fprintf(f, "%lu %lu %s %lx %lx\n", count[i], bytes[i], obj, (unsigned long)o0, (unsigned long)o1);
  }
  fclose(f);
}
void _Exit(int code) { dump(); syscall(SYS_exit_group, code); __builtin_unreachable(); }
"""

binary, root, language = sys.argv[1:4]
rows = int(sys.argv[4]) if len(sys.argv) > 4 else 40
binary = os.path.abspath(binary)

with tempfile.TemporaryDirectory() as tmp:
    src, lib, out = (os.path.join(tmp, n) for n in ("counter.c", "counter.so", "sites.txt"))
    with open(src, "w") as f:
        f.write(COUNTER)
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", lib, src, "-ldl"], check=True)
    init = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
            "params": {"protocolVersion": "2025-06-18", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}}
    call = {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
            "params": {"name": "outline_project", "arguments": {"language": language, "depth": 0, "format": "list"}}}
    requests = "\n".join(json.dumps(m) for m in (init, {"jsonrpc": "2.0", "method": "notifications/initialized"}, call)) + "\n"
    env = dict(os.environ, LD_PRELOAD=lib, ALLOC_SITES_OUT=out)
    subprocess.run([binary, "-experimental", "-root", root, "-max-output", "0", "-cache=false", "-jobs", "2"],
                   input=requests.encode(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, check=True)
    lines = open(out).read().split("\n")

symbols = []
for line in subprocess.run(["nm", "-C", "--defined-only", binary], capture_output=True, text=True).stdout.splitlines():
    parts = line.split(" ", 2)
    if len(parts) == 3 and parts[1] in "tTwW":
        symbols.append((int(parts[0], 16), parts[2]))
symbols.sort()
starts = [a for a, _ in symbols]


def name(offset):
    i = bisect.bisect_right(starts, offset) - 1
    n = symbols[i][1] if i >= 0 else "?"
    n = n.replace("std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >", "string")
    n = n.replace("std::basic_string_view<char, std::char_traits<char> >", "string_view")
    n = re.sub(r"\(anonymous namespace\)::", "", n).replace("tarnwick::", "")
    return n[:100]


# A site whose first frame is a library helper (a string or container member) is told by its caller.
helper = re.compile(r"^(void )?(std::|string|outline::Symbol::Symbol|__gnu_cxx::)")
total, by = 0, collections.Counter()
sizes = collections.Counter()
for line in lines:
    p = line.split()
    if not p:
        continue
    if p[0] == "total":
        total += int(p[1])
        continue
    n, size, obj, a, b = int(p[0]), int(p[1]), p[2], int(p[3], 16), int(p[4], 16)
    if os.path.realpath(obj) != os.path.realpath(binary):
        site = os.path.basename(obj)
    else:
        first = name(a)
        site = first + "  <-  " + name(b) if helper.match(first) else first
    by[site] += n
    sizes[site] += size
print(f"allocations in all: {total}")
print("| calls | MB | site |\n|---|---|---|")
for site, n in by.most_common(rows):
    print(f"| {n} | {sizes[site] / 1e6:.1f} | `{site}` |")
