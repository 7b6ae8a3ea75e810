#!/usr/bin/env bash
# Bounded outline answers on a tree whose whole answers explode: the Go standard library's net/http
# (91 files). Times "outline_project" at depth 1 in JSON and "outline_symbol" ServeHTTP at depth 2,
# both at the default -max-output (100000 bytes), against "outline_project" at depth 0 on the same
# tree, and records each one's peak memory. Results go to bench/out/.
#   Corpus: apt-get install golang-src hyperfine   (sources under /usr/share/go/src)
#   bench/outline_bounded.sh            RUNS=10 for more runs per command
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
bin=${TARNWICK_BINARY:-$repo/build/mcp-tarnwick}
src=${GO_SRC:-/usr/share/go/src}/net/http
corpus=$here/corpora/net-http
out=$here/out
runs=${RUNS:-5}
[ -d "$src" ] || { echo "no Go sources: apt-get install golang-src" >&2; exit 2; }
mkdir -p "$out"
# A copy, as the server keeps its knowledge store under the root it is given.
[ -d "$corpus" ] || cp -r "$src" "$corpus"
echo "corpus: $(find "$corpus" -name '*.go' | wc -l) .go files, $(find "$corpus" -name '*.go' -print0 | xargs -0 cat | wc -c) bytes"

session() {
  printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"$1\",\"arguments\":$2}}"
}
session outline_project '{"language":"go","depth":0}' > "$out/bounded-project0.jsonl"
session outline_project '{"language":"go","depth":1,"format":"json"}' > "$out/bounded-project1-json.jsonl"
session outline_symbol '{"symbol":"ServeHTTP","language":"go"}' > "$out/bounded-servehttp.jsonl"

# Each answer: no error flag, the rendering within the bound; peak memory from GNU time.
for q in project0 project1-json servehttp; do
  /usr/bin/time -f '%M' -o "$out/bounded-$q.rss" "$bin" -experimental -root "$corpus" \
    < "$out/bounded-$q.jsonl" > "$out/bounded-$q.answer.jsonl"
  node -e '
    const lines = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(JSON.parse);
    const r = lines.find((l) => l.id === 2);
    if (!r || !r.result || r.result.isError) { console.error("bad answer", JSON.stringify(r).slice(0, 300)); process.exit(1); }
    const c = r.result.content;
    const notice = c.length > 1 ? c[1].text : (c[0].text.match(/\n\n(Output truncated.*)$/) || [])[1];
    console.log(`${process.argv[2]}: ${c[0].text.length} bytes answered, peak ${(+process.argv[3] / 1024).toFixed(1)} MB; ${notice || "whole"}`);
  ' "$out/bounded-$q.answer.jsonl" "$q" "$(cat "$out/bounded-$q.rss")"
done

hyperfine --warmup 1 --runs "$runs" --export-json "$out/bounded.json" --export-markdown "$out/bounded.md" \
  -n "outline_project depth 0" "$bin -experimental -root $corpus < $out/bounded-project0.jsonl > /dev/null" \
  -n "outline_project depth 1 json" "$bin -experimental -root $corpus < $out/bounded-project1-json.jsonl > /dev/null" \
  -n "outline_symbol ServeHTTP depth 2" "$bin -experimental -root $corpus < $out/bounded-servehttp.jsonl > /dev/null"
node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).results;
  for (let i = 1; i < r.length; i++) console.log(`${r[i].command} / ${r[0].command}: ${(r[i].mean / r[0].mean).toFixed(2)}x`);
' "$out/bounded.json"
