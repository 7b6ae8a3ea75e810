#!/usr/bin/env bash
# The cost of the scoped PHP reading and resolution: outline_project at depth 0 over Illuminate
# (laravel) and Symfony, cold (no on-disk index) and warm (the on-disk index of an earlier run
# loaded), this build against the build before, with ctags -R on the same files in the same run.
#
#   bench/php_resolve.sh OLD_BINARY          # e.g. /work/base-6e2/mcp-tarnwick
#   RUNS=5 bench/php_resolve.sh OLD_BINARY   # runs per command (default 5)
#
# The corpora (bench/php_corpora.sh) are copied to a scratch directory first, so the warm runs'
# index files are written there and the shared corpora stay untouched. Both servers run in their
# default resolve mode. Results: bench/out/php-resolve-<corpus>.md.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
OLD="${1:?usage: bench/php_resolve.sh OLD_BINARY}"
NEW="${TARNWICK_BINARY:-$here/build/mcp-tarnwick}"
RUNS="${RUNS:-5}"
OUT="$here/bench/out"
SCRATCH="$(mktemp -d)"
trap 'rm -rf "$SCRATCH"' EXIT
mkdir -p "$OUT"
for tool in hyperfine ctags; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install hyperfine universal-ctags)" >&2; exit 1; }
done
mapfile -t roots < <("$here/bench/php_corpora.sh")

req="$SCRATCH/request.jsonl"
cat >"$req" <<'JSON'
{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}
{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"outline_project","arguments":{"language":"php","depth":0}}}
JSON

for i in 0 1; do
  name=$([ "$i" = 0 ] && echo laravel || echo symfony)
  # Each side warms its own copy: the two builds write index files of different versions.
  for side in old new; do
    mkdir -p "$SCRATCH/$side-$name"
    cp -r "${roots[$i]}/." "$SCRATCH/$side-$name/"
    rm -rf "$SCRATCH/$side-$name/.ai-knowledge"
  done
  cold="-experimental -max-output 0 -cache=false"
  warm="-experimental -max-output 0"
  hyperfine --warmup 1 --runs "$RUNS" --export-markdown "$OUT/php-resolve-$name.md" --export-json "$OUT/php-resolve-$name.json" \
    -n "before, cold" "$OLD $cold -root $SCRATCH/old-$name < $req > /dev/null" \
    -n "after, cold" "$NEW $cold -root $SCRATCH/new-$name < $req > /dev/null" \
    -n "before, warm" "$OLD $warm -root $SCRATCH/old-$name < $req > /dev/null" \
    -n "after, warm" "$NEW $warm -root $SCRATCH/new-$name < $req > /dev/null" \
    -n "ctags -R --languages=PHP" "cd $SCRATCH/new-$name && ctags -R --languages=PHP -f - . > /dev/null"
  # Ratios: after / before and / ctags, by wall time and by CPU (user + system).
  python3 - "$OUT/php-resolve-$name.json" "$name" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
cpu = lambda c: r[c]["user"] + r[c]["system"]
ct = "ctags -R --languages=PHP"
for mode in ("cold", "warm"):
    b, a = f"before, {mode}", f"after, {mode}"
    print(f"{sys.argv[2]} {mode}: wall {r[b]['mean']*1000:.0f} -> {r[a]['mean']*1000:.0f} ms ({r[a]['mean']/r[b]['mean']:.2f}x), "
          f"cpu {cpu(b)*1000:.0f} -> {cpu(a)*1000:.0f} ms ({cpu(a)/cpu(b):.2f}x); after / ctags: wall {r[a]['mean']/r[ct]['mean']:.1f}x, cpu {cpu(a)/cpu(ct):.1f}x")
PY
done
