#!/usr/bin/env bash
# Peak memory and time of "outline_file" on one minified JavaScript file just under the default
# -max-file-size (8 MiB, one line, as a bundler writes it), at depth 0 and 1 and in the list form,
# and on the same file one byte over the limit (refused before it is read); then the same statements
# one a line, where the declaration patterns find every symbol. Peak memory is GNU time's
# maximum resident set of the whole server process; the baseline is the server answering a call on
# an empty project. Results go to bench/out/.
#   bench/big_file.sh            RUNS=5 for more timed runs per command (hyperfine)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
bin=${TARNWICK_BINARY:-$repo/build/mcp-tarnwick}
out=$here/out
runs=${RUNS:-3}
limit=8388608
corpus=$here/corpora/big-js
mkdir -p "$out" "$corpus" "$corpus-over" "$corpus-empty" "$corpus-lines"

# The file: declarations, calls, member calls and classes, minified onto one line, cut to just
# under the limit at a statement boundary.
node -e '
  const [limit, file, over, lines] = [Number(process.argv[1]), process.argv[2], process.argv[3], process.argv[4]];
  const parts = [];
  let size = 0;
  for (let i = 0; size < limit - 1024; i++) {
    const s = `function f${i}(a,b){return g${i % 97}(a)+h.k${i % 13}(b)}var v${i}=f${i}(1,2);` +
      `class C${i} extends B${i % 7}{m(){return this.n${i % 5}()}}const w${i}=(x)=>f${i}(x,v${i});`;
    parts.push(s);
    size += s.length;
  }
  const text = parts.join("");
  require("fs").writeFileSync(file, text);
  require("fs").writeFileSync(over, text + "x".repeat(limit + 1 - text.length));
  // The same statements one per line, where every declaration pattern finds its symbols.
  require("fs").writeFileSync(lines, parts.join("\n").slice(0, limit));
' "$limit" "$corpus/app.min.js" "$corpus-over/app.min.js" "$corpus-lines/app.min.js"
echo "file: $(wc -c < "$corpus/app.min.js") bytes, $(wc -l < "$corpus/app.min.js") line breaks; over: $(wc -c < "$corpus-over/app.min.js") bytes"

session() {
  printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"outline_file\",\"arguments\":$1}}"
}
session '{"file":"app.min.js","language":"javascript","depth":0}' > "$out/big-depth0.jsonl"
session '{"file":"app.min.js","language":"javascript","depth":1}' > "$out/big-depth1.jsonl"
session '{"file":"app.min.js","language":"javascript","depth":0,"format":"list"}' > "$out/big-list.jsonl"

run() {  # name root session
  /usr/bin/time -f '%M %e' -o "$out/big-$1.rss" "$bin" -experimental -root "$2" < "$3" > "$out/big-$1.answer.jsonl"
  node -e '
    const lines = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(JSON.parse);
    const r = lines.find((l) => l.id === 2);
    const [kb, secs] = require("fs").readFileSync(process.argv[3], "utf8").trim().split(" ");
    const t = r.result.content.map((c) => c.text).join("\n");
    console.log(`${process.argv[2]}: ${r.result.isError ? "error" : "answer"} of ${t.length} bytes, peak ${(kb / 1024).toFixed(1)} MB, ${secs} s` +
      (r.result.isError ? ` (${t})` : ""));
  ' "$out/big-$1.answer.jsonl" "$1" "$out/big-$1.rss"
}
run empty "$corpus-empty" "$out/big-depth0.jsonl"
run depth0 "$corpus" "$out/big-depth0.jsonl"
run depth1 "$corpus" "$out/big-depth1.jsonl"
run list "$corpus" "$out/big-list.jsonl"
run over "$corpus-over" "$out/big-depth0.jsonl"
run lines-depth0 "$corpus-lines" "$out/big-depth0.jsonl"
run lines-depth1 "$corpus-lines" "$out/big-depth1.jsonl"
run lines-list "$corpus-lines" "$out/big-list.jsonl"

hyperfine --warmup 1 --runs "$runs" --export-markdown "$out/big_file.md" \
  -n "depth 0" "$bin -experimental -root $corpus < $out/big-depth0.jsonl > /dev/null" \
  -n "depth 1" "$bin -experimental -root $corpus < $out/big-depth1.jsonl > /dev/null" \
  -n "over the limit" "$bin -experimental -root $corpus-over < $out/big-depth0.jsonl > /dev/null" \
  -n "one statement a line, depth 0" "$bin -experimental -root $corpus-lines < $out/big-depth0.jsonl > /dev/null" \
  -n "one statement a line, depth 1" "$bin -experimental -root $corpus-lines < $out/big-depth1.jsonl > /dev/null"
