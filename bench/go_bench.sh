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
proj=$(request project outline_project '{"language":"go","depth":0,"format":"json"}')
cmds=(
  "$(serve "$http" "$proj" "$out/http.json")" "ctags -R --languages=Go -f \"$out/http.tags\" \"$http\""
  "$(serve "$corpus" "$proj" "$out/src.json")" "ctags -R --languages=Go -f \"$out/src.tags\" \"$corpus\""
)
names=(ServeHTTP Fprintf NewReader)
for n in "${names[@]}"; do
  req=$(request "symbol-$n" outline_symbol "{\"symbol\":\"$n\",\"language\":\"go\",\"depth\":1,\"format\":\"json\",\"relations\":[\"calls\"]}")
  cmds+=("$(serve "$corpus" "$req" "$out/symbol-$n.json")")
done

hyperfine --warmup "${WARMUP:-1}" --runs "${RUNS:-3}" --export-json "$out/hyperfine.json" "${cmds[@]}" >&2

# Ratios against ctags on the same tree, by wall time and by CPU time (user + system): on a busy
# machine the CPU ratio is the steadier one. Peak memory is the maximum resident set size.
python3 - "$out/hyperfine.json" "${cmds[@]}" <<'PY'
import json, subprocess, sys
runs = json.load(open(sys.argv[1]))["results"]
cmds = sys.argv[2:]
def peak(cmd):
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "bash", "-c", cmd],
                       capture_output=True, text=True)
    return int(r.stderr.strip().splitlines()[-1]) // 1024
def label(cmd):
    tree = "src/net/http" if "/net/http" in cmd else "src"
    if cmd.startswith("ctags"):
        return "ctags -R --languages=Go " + tree, tree
    req = cmd.split("< ")[1].split("/")[-1].split(".jsonl")[0].strip('"')
    return req + " over " + tree, tree
ctags = {}
for r, c in zip(runs, cmds):
    name, tree = label(c)
    if c.startswith("ctags"):
        ctags[tree] = (r["mean"], r["user"] + r["system"])
print("| query | wall s | CPU s | wall / ctags | CPU / ctags | peak MB |")
print("|---|---|---|---|---|---|")
for r, c in zip(runs, cmds):
    name, tree = label(c)
    wall, cpu = r["mean"], r["user"] + r["system"]
    cw, cc = ctags.get(tree, (None, None))
    ratio = lambda a, b: "%.1f×" % (a / b) if b else "-"
    print("| %s | %.2f | %.2f | %s | %s | %d |" % (name, wall, cpu, ratio(wall, cw), ratio(cpu, cc), peak(c)))
PY
echo
echo "answer sizes (bytes):"
wc -c "$out"/http.json "$out"/src.json "$out"/symbol-*.json "$out"/*.tags | grep -v total
