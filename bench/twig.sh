#!/usr/bin/env bash
# Times "outline_project" with language twig (and shopware-twig) over the Twig templates that
# Debian ships with Symfony, once as shipped and once copied 50 times, and writes the hyperfine
# tables to bench/out/. Results are recorded in bench/twig.md.
#
#   bench/twig.sh           # corpus, then all runs
#   RUNS=10 bench/twig.sh   # more runs per command (default 10)
#
# Corpus (Debian packages, unpacked with dpkg-deb, nothing installed): php-symfony-twig-bridge,
# php-symfony-web-profiler-bundle, php-symfony-debug-bundle, php-symfony-security-bundle.
# The tree lands in bench/corpora/twig/x1/usr/share/php (the project root); x50 holds 50 copies
# of that tree side by side. The server is driven over stdin with a prepared request file: the
# handshake and one tools/call, then end of input; it answers the call before it exits.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
RUNS="${RUNS:-10}"
BIN="$here/build/mcp-tarnwick"
CORPORA="$here/bench/corpora/twig"
OUT="$here/bench/out"
mkdir -p "$CORPORA/debs" "$OUT"

for tool in hyperfine dpkg-deb apt-get node; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install hyperfine)" >&2; exit 1; }
done
[ -x "$BIN" ] || { echo "missing: $BIN (build first)" >&2; exit 1; }

pkgs=(php-symfony-twig-bridge php-symfony-web-profiler-bundle php-symfony-debug-bundle php-symfony-security-bundle)
if [ ! -d "$CORPORA/x1/usr/share/php" ]; then
  (cd "$CORPORA/debs" && chmod 777 . && apt-get download "${pkgs[@]}" >/dev/null)
  mkdir -p "$CORPORA/x1"
  for p in "${pkgs[@]}"; do dpkg-deb -x "$CORPORA"/debs/"${p}"_*.deb "$CORPORA/x1"; done
fi
if [ ! -d "$CORPORA/x50" ]; then
  mkdir -p "$CORPORA/x50"
  for i in $(seq -w 1 50); do cp -r "$CORPORA/x1/usr/share/php" "$CORPORA/x50/copy$i"; done
fi

# request LANGUAGE DEPTH : the handshake and one outline_project call; "none" for the handshake alone.
request() {
  echo '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-03-26","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}'
  echo '{"jsonrpc":"2.0","method":"notifications/initialized"}'
  [ "$1" = none ] && return 0
  echo "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"outline_project\",\"arguments\":{\"language\":\"$1\",\"depth\":$2}}}"
}

# check ROOT REQUEST : one call whose answer must be a non-error result; prints its root count.
check() {
  "$BIN" -experimental -max-output 0 -root "$1" <"$2" | tail -n 1 >"$OUT/twig-answer.json"
  node -e '
    const msg = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    if (msg.id !== 2 || !msg.result || msg.result.isError) {
      console.error("outline_project failed: " + JSON.stringify(msg).slice(0, 300)); process.exit(1);
    }
    console.log((msg.result.content[0].text.match(/^## /gm) || []).length);
  ' "$OUT/twig-answer.json"
}

# run NAME ROOT
run() {
  local name="$1" root="$2"
  request none 0 >"$OUT/twig-none.jsonl"
  for d in 0 1; do request twig "$d" >"$OUT/twig-twig-$d.jsonl"; done
  request shopware-twig 0 >"$OUT/twig-shopware-0.jsonl"
  local files bytes roots
  files=$(find "$root" -name '*.twig' | wc -l)
  bytes=$(find "$root" -name '*.twig' -print0 | xargs -0 cat | wc -c)
  roots=$(check "$root" "$OUT/twig-twig-0.jsonl")
  echo "$name: $files templates, $bytes bytes, $roots outline roots at depth 0"
  hyperfine --warmup 1 --runs "$RUNS" --export-markdown "$OUT/twig-$name.md" \
    -n "handshake only" "$BIN -experimental -root $root < $OUT/twig-none.jsonl > /dev/null" \
    -n "grep -rc '{%' (reads every template)" "grep -rc --include='*.twig' '{%' $root > /dev/null" \
    -n "outline_project twig depth 0" "$BIN -experimental -max-output 0 -root $root < $OUT/twig-twig-0.jsonl > /dev/null" \
    -n "outline_project twig depth 1" "$BIN -experimental -max-output 0 -root $root < $OUT/twig-twig-1.jsonl > /dev/null" \
    -n "outline_project shopware-twig depth 0" "$BIN -experimental -max-output 0 -root $root < $OUT/twig-shopware-0.jsonl > /dev/null"
}

run x1 "$CORPORA/x1/usr/share/php"
run x50 "$CORPORA/x50"
