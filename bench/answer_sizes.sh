#!/usr/bin/env bash
# How big outline answers are for an assistant: bytes and approximate tokens (bytes / 3.2) of
# "outline_file" in text and list form on Laravel's Query/Builder.php and on net/http's
# server.go, and of the first page of "outline_symbol" ServeHTTP at depth 1 on net/http, each
# whole (-max-output 0) and as the first page at the server's default bound.
#
#   bench/answer_sizes.sh
#
# Corpora: Laravel from Debian's php-laravel-framework and the php-illuminate-* packages it
# depends on, unpacked with dpkg-deb into bench/corpora/php/laravel (the tree bench/php.sh
# uses); net/http copied from Debian's golang-src into bench/corpora/net-http (as
# bench/outline_bounded.sh does).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BIN="${TARNWICK_BINARY:-$here/build/mcp-tarnwick}"
CORPORA="$here/bench/corpora"
[ -x "$BIN" ] || { echo "missing: $BIN (build first)" >&2; exit 1; }

laravel="$CORPORA/php/laravel"
if [ ! -d "$laravel/usr/share/php" ]; then
  mkdir -p "$CORPORA/php/debs" "$laravel"
  pkgs=(php-laravel-framework $(apt-cache depends php-laravel-framework | grep -o 'php-illuminate-[a-z0-9-]*' | sort -u))
  (cd "$CORPORA/php/debs" && chmod 777 . && apt-get download "${pkgs[@]}" >/dev/null)
  for p in "${pkgs[@]}"; do dpkg-deb -x "$CORPORA"/php/debs/"${p}"_*.deb "$laravel"; done
fi
nethttp="$CORPORA/net-http"
src="${GO_SRC:-/usr/share/go/src}/net/http"
[ -d "$nethttp" ] || { [ -d "$src" ] || { echo "no Go sources: apt-get install golang-src" >&2; exit 2; }; cp -r "$src" "$nethttp"; }

# answer ROOT BOUND TOOL ARGS: prints "bytes roots-line" of the call's answer (all content items).
answer() {
  local bound=()
  [ "$2" = default ] || bound=(-max-output "$2")
  printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"$3\",\"arguments\":$4}}" |
    "$BIN" -experimental "${bound[@]}" -root "$1" | node -e '
      const lines = require("fs").readFileSync(0, "utf8").trim().split("\n").map(JSON.parse);
      const r = lines.find((l) => l.id === 2);
      if (!r || !r.result || r.result.isError) { console.error("bad answer", JSON.stringify(r).slice(0, 300)); process.exit(1); }
      const all = r.result.content.map((c) => c.text).join("\n");
      const bytes = Buffer.byteLength(all);
      const m = all.match(/Output truncated at \d+ bytes: (roots? [^;]*);/);
      console.log(`| ${bytes.toLocaleString("en")} | ${Math.round(bytes / 3.2).toLocaleString("en")} | ${m ? m[1] : "whole"} |`);'
}

row() {  # LABEL ROOT TOOL ARGS [first]: with "first", only the first page (the whole answer runs to gigabytes)
  local bounds=(0 default)
  [ "${5:-}" = first ] && bounds=(default)
  for bound in "${bounds[@]}"; do
    printf '| %s | %s ' "$1" "$([ "$bound" = 0 ] && echo "whole" || echo "first page")"
    answer "$2" "$bound" "$3" "$4"
  done
}

echo "| answer | bound | bytes | ≈ tokens | roots |"
echo "|---|---|---|---|---|"
builder='"file":"Illuminate/Database/Query/Builder.php","language":"php"'
row "Builder.php outline_file text, depth 2" "$laravel/usr/share/php" outline_file "{$builder}" first
row "Builder.php outline_file text, depth 0" "$laravel/usr/share/php" outline_file "{$builder,\"depth\":0}"
row "Builder.php outline_file list" "$laravel/usr/share/php" outline_file "{$builder,\"format\":\"list\"}"
server='"file":"server.go","language":"go"'
row "net/http server.go outline_file text, depth 2" "$nethttp" outline_file "{$server}" first
row "net/http server.go outline_file text, depth 0" "$nethttp" outline_file "{$server,\"depth\":0}"
row "net/http server.go outline_file list" "$nethttp" outline_file "{$server,\"format\":\"list\"}"
printf '| %s | %s ' "net/http outline_symbol ServeHTTP, depth 1" "first page"
answer "$nethttp" default outline_symbol '{"symbol":"ServeHTTP","language":"go","depth":1}'
printf '| %s | %s ' "net/http outline_symbol ServeHTTP, depth 1, list" "first page"
answer "$nethttp" default outline_symbol '{"symbol":"ServeHTTP","language":"go","depth":1,"format":"list"}'
