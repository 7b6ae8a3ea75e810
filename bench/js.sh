#!/usr/bin/env bash
# Times "outline_project" at depth 0 for TypeScript and JavaScript over real npm package sources,
# and the extractors alone, against `ctags -R` on the same files. Corpora go to bench/corpora/ (git-ignored), results to
# bench/out/.
#   bench/js.sh            install the corpora if missing, then run hyperfine
#   RUNS=20 bench/js.sh    more runs per command
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
bin=${TARNWICK_BINARY:-$repo/build/mcp-tarnwick}
extract=${JS_EXTRACT:-$repo/build/js_extract}  # the extractors alone (bench/js_extract.cpp)
corpora=$here/corpora
out=$here/out
runs=${RUNS:-10}

mkdir -p "$corpora" "$out"

# The corpora (bench/js_corpora.sh): the TypeScript compiler's bundled declaration files
# (lib/*.d.ts) and every .js file of the react-dom package, copied out of node_modules (the
# outline walk skips it).
{ read -r ts_dir; read -r js_dir; } < <("$here/js_corpora.sh")

# One session per run: initialize, then one outline_project call; the server answers every
# queued call before it exits at the end of its input. -max-output 0 lifts the output bound, so
# every run renders the whole outline.
request() {
  printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"outline_project\",\"arguments\":{\"language\":\"$1\",\"depth\":0}}}"
}
request typescript > "$out/js-typescript.jsonl"
request javascript > "$out/js-javascript.jsonl"

# A sanity pass: both answers must be results without the error flag.
for lang in typescript javascript; do
  dir=$ts_dir; [ "$lang" = javascript ] && dir=$js_dir
  "$bin" -experimental -max-output 0 -root "$dir" < "$out/js-$lang.jsonl" > "$out/js-$lang.answer.jsonl"
  node -e '
    const lines = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(JSON.parse);
    const r = lines.find((l) => l.id === 2);
    if (!r || !r.result || r.result.isError) { console.error("bad answer:", JSON.stringify(r).slice(0, 300)); process.exit(1); }
    const text = r.result.content[0].text;
    console.log(process.argv[2] + ": " + (text.match(/^## /gm) || []).length + " symbols, " + text.length + " bytes of outline");
  ' "$out/js-$lang.answer.jsonl" "$lang"
done
echo "corpora: $(find "$ts_dir" -name '*.d.ts' | wc -l) .d.ts files, $(cat "$ts_dir"/*.d.ts | wc -c) bytes;" \
  "$(find "$js_dir" -name '*.js' | wc -l) .js files, $(find "$js_dir" -name '*.js' -print0 | xargs -0 cat | wc -c) bytes"

# The server writes its knowledge store under the root; ctags writes its tags to /dev/null.
hyperfine --warmup 2 --runs "$runs" --export-markdown "$out/js-typescript.md" \
  -n "outline_project typescript" "$bin -experimental -max-output 0 -root $ts_dir < $out/js-typescript.jsonl > /dev/null" \
  -n "extraction only (typescript)" "$extract typescript $ts_dir" \
  -n "ctags -R (TypeScript)" "ctags -R --languages=TypeScript -f /dev/null $ts_dir"
hyperfine --warmup 2 --runs "$runs" --export-markdown "$out/js-javascript.md" \
  -n "outline_project javascript" "$bin -experimental -max-output 0 -root $js_dir < $out/js-javascript.jsonl > /dev/null" \
  -n "extraction only (javascript)" "$extract javascript $js_dir" \
  -n "ctags -R (JavaScript)" "ctags -R --languages=JavaScript -f /dev/null $js_dir"
