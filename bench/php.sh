#!/usr/bin/env bash
# Times "outline_project" at depth 0 over two PHP framework code bases, the extractors alone
# (build/php_extract) and universal-ctags on the same files, and writes the hyperfine tables to
# bench/out/.
#
#   bench/php.sh            # corpora, then both runs
#   RUNS=5 bench/php.sh     # more runs per command (default 5)
#
# Corpora (Debian packages, unpacked with dpkg-deb, nothing installed; bench/php_corpora.sh):
#   laravel  php-laravel-framework and the php-illuminate-* packages it depends on
#   symfony  the php-symfony-* packages the php-symfony metapackage depends on
# Each tree lands in bench/corpora/php/<name>/usr/share/php, which is the project root given
# to both programs. The server is driven over stdin with a prepared request file: the handshake
# and one tools/call, then end of input; it answers the call before it exits.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
RUNS="${RUNS:-5}"
BIN="${TARNWICK_BINARY:-$here/build/mcp-tarnwick}"
EXTRACT="$here/build/php_extract"
CORPORA="$here/bench/corpora/php"
OUT="$here/bench/out"
mkdir -p "$OUT"

for tool in hyperfine ctags; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install hyperfine universal-ctags)" >&2; exit 1; }
done
for b in "$BIN" "$EXTRACT"; do [ -x "$b" ] || { echo "missing: $b (build first)" >&2; exit 1; }; done
"$here/bench/php_corpora.sh" >/dev/null

# request LANGUAGE DEPTH : the handshake and one outline_project call, one message per line.
request() {
  cat <<JSON
{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}
{"jsonrpc":"2.0","method":"notifications/initialized"}
{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"outline_project","arguments":{"language":"$1","depth":$2}}}
JSON
}

# run NAME LANGUAGE DEPTH
run() {
  local name="$1" lang="$2" depth="$3"
  local root="$CORPORA/$name/usr/share/php"
  local req="$OUT/php-$name.jsonl"
  request "$lang" "$depth" >"$req"
  # One checked call first: the answer must be a non-error result.
  local answer="$OUT/php-$name-answer.json"
  "$BIN" -experimental -max-output 0 -root "$root" <"$req" | tail -n 1 >"$answer"
  local roots
  roots=$(node -e '
    const msg = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    if (msg.id !== 2 || !msg.result || msg.result.isError) {
      console.error("outline_project failed: " + JSON.stringify(msg).slice(0, 300)); process.exit(1);
    }
    console.log((msg.result.content[0].text.match(/^## /gm) || []).length);
  ' "$answer")
  local files tags
  files=$(find "$root" -name '*.php' | wc -l)
  tags=$(cd "$root" && ctags -R --languages=PHP -f - . | wc -l)
  "$EXTRACT" "$lang" "$root"
  echo "$name: $files php files, $(find "$root" -name '*.php' -print0 | xargs -0 cat | wc -c) bytes, $roots outline roots, $tags ctags tags"
  hyperfine --warmup 1 --runs "$RUNS" --export-markdown "$OUT/php-$name.md" \
    -n "outline_project $lang depth $depth" "$BIN -experimental -max-output 0 -root $root < $req > /dev/null" \
    -n "extraction only ($lang)" "$EXTRACT $lang $root" \
    -n "ctags -R --languages=PHP" "cd $root && ctags -R --languages=PHP -f - . > /dev/null"
}

run laravel laravel 0
run symfony symfony 0
