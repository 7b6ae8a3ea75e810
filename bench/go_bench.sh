#!/usr/bin/env bash
# Times the Go outline queries of the server against universal-ctags on the Go standard library.
#
# Corpus: apt-get install golang-src universal-ctags hyperfine
#   The sources under /usr/share/go-<version>/src are copied to bench/corpora/go-src without
#   testdata directories (they hold files that are meant not to parse, and one such file makes a
#   whole-project query fail) and without vendor directories (the outline walk skips them; ctags
#   must see the same files).
# Usage: bench/go_bench.sh [GO_SRC_DIR]      results go to bench/out/go/
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="${1:-$(ls -d /usr/share/go-*/src 2>/dev/null | sort -V | tail -1)}"
[ -d "$src" ] || { echo "no Go sources: apt-get install golang-src" >&2; exit 2; }
bin="$here/build/mcp-tarnwick"
[ -x "$bin" ] || ninja -C "$here/build" mcp-tarnwick >&2
corpus="$here/bench/corpora/go-src"
out="$here/bench/out/go"
mkdir -p "$out"

if [ ! -d "$corpus" ]; then
  mkdir -p "$corpus"
  (cd "$src" && find . \( -name testdata -o -name vendor -o -name '.?*' \) -prune -o -name '*.go' -type f -print0 |
    xargs -0 cp --parents -t "$corpus")
fi
echo "corpus: $corpus ($(find "$corpus" -name '*.go' | wc -l) .go files, $(du -sh "$corpus" | cut -f1)) from $src"

# One MCP session: initialize, then one tool call; the server answers and exits at end of input.
request() {  # name arguments-json -> file
  local f="$out/$1.jsonl"
  printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"$2\",\"arguments\":$3}}" >"$f"
  echo "$f"
}
serve() {  # root request-file output-file
  echo "\"$bin\" -experimental -root \"$1\" < \"$2\" > \"$3\""
}

http="$corpus/net/http"
proj=$(request project '"outline_project"' '{"language":"go","depth":0,"format":"json"}')
cmds=(
  "$(serve "$http" "$proj" "$out/http.json")" "ctags -R --languages=Go -f \"$out/http.tags\" \"$http\""
  "$(serve "$corpus" "$proj" "$out/src.json")" "ctags -R --languages=Go -f \"$out/src.tags\" \"$corpus\""
)
names=(ServeHTTP Fprintf NewReader)
for n in "${names[@]}"; do
  req=$(request "symbol-$n" '"outline_symbol"' "{\"symbol\":\"$n\",\"language\":\"go\",\"depth\":1,\"format\":\"json\",\"relations\":[\"calls\"]}")
  cmds+=("$(serve "$corpus" "$req" "$out/symbol-$n.json")")
done

hyperfine --warmup 1 --runs "${RUNS:-5}" --export-markdown "$out/hyperfine.md" "${cmds[@]}"

echo
echo "peak memory (maximum resident set size):"
for c in "${cmds[@]}"; do
  kb=$( { /usr/bin/time -v bash -c "$c" >/dev/null; } 2>&1 | sed -n 's/.*Maximum resident set size (kbytes): //p')
  printf '%8d MB  %s\n' $((kb / 1024)) "$c"
done
echo
echo "answer sizes:"
ls -l "$out"/*.json "$out"/*.tags | awk '{printf "%12d  %s\n", $5, $9}'
