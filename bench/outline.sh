#!/usr/bin/env bash
# Times "outline_project" (language generic, depth 2, whole answers: -max-output 0) over generated
# projects of 1k, 2k, 4k and 8k files, to show that building and rendering the trees grows
# linearly with the project. Projects go to bench/corpora/outline-gen/ (git-ignored), results to
# bench/out/.
#   bench/outline.sh             generate the projects if missing, then run hyperfine
#   RUNS=10 bench/outline.sh     more runs per size
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
bin=${TARNWICK_BINARY:-$repo/build/mcp-tarnwick}
gen=$here/corpora/outline-gen
out=$here/out
runs=${RUNS:-5}
sizes=(1000 2000 4000 8000)
mkdir -p "$gen" "$out"

# Each project: files spread over directories of 100, each file defining two functions with
# names of their own; every function calls two functions of other files (a fixed pseudo-random
# choice, so every run sees the same project) and assigns one variable.
for n in "${sizes[@]}"; do
  dir=$gen/p$n
  [ -f "$dir/.complete" ] && continue
  rm -rf "$dir"
  python3 - "$dir" "$n" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
seed = 12345
def rnd(k):
    global seed
    seed = (seed * 1103515245 + 12345) % (1 << 31)
    return seed % k
for i in range(n):
    d = os.path.join(root, "pkg%03d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    lines = []
    for k in range(2):
        a, b = rnd(n), rnd(n)
        lines += ["def f%d_%d(arg):" % (i, k),
                  "    v%d_%d = f%d_%d(arg) + f%d_%d(arg)" % (i, k, a, rnd(2), b, rnd(2)),
                  "    return v%d_%d" % (i, k), ""]
    with open(os.path.join(d, "m%05d.py" % i), "w") as f:
        f.write("\n".join(lines))
open(os.path.join(root, ".complete"), "w").close()
PY
done

printf '%s\n' \
  '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
  '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
  '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"outline_project","arguments":{"language":"generic","depth":2}}}' \
  > "$out/outline-project.jsonl"

# A sanity pass: an answer without the error flag, and its size.
for n in "${sizes[@]}"; do
  "$bin" -experimental -max-output 0 -root "$gen/p$n" < "$out/outline-project.jsonl" > "$out/outline-p$n.answer.jsonl"
  node -e '
    const lines = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(JSON.parse);
    const r = lines.find((l) => l.id === 2);
    if (!r || !r.result || r.result.isError) { console.error("bad answer"); process.exit(1); }
    const t = r.result.content[0].text;
    console.log(process.argv[2] + " files: " + (t.match(/^## /gm) || []).length + " roots, " + t.length + " bytes");
  ' "$out/outline-p$n.answer.jsonl" "$n"
  rm -f "$out/outline-p$n.answer.jsonl"
done

cmds=()
for n in "${sizes[@]}"; do
  cmds+=(-n "$n files" "$bin -experimental -max-output 0 -root $gen/p$n < $out/outline-project.jsonl > /dev/null")
done
hyperfine --warmup 1 --runs "$runs" --export-json "$out/outline-scaling.json" --export-markdown "$out/outline-scaling.md" "${cmds[@]}"
node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).results;
  for (let i = 1; i < r.length; i++)
    console.log(`${r[i].command} / ${r[i - 1].command}: ${(r[i].mean / r[i - 1].mean).toFixed(2)}x`);
' "$out/outline-scaling.json"
