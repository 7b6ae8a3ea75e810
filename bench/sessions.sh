#!/usr/bin/env bash
# The sessions benchmark (bench/sessions.md): for each corpus, bench/sessions.py measures the first
# call of a new server with and without the index kept on disk, cold with 1 and 2 threads, warm and
# after one edit, against ctags -R in the same run.
#
# Corpora (bench/corpora/, git-ignored): a copy of the Go standard library (Debian golang-src, so
# the server's cache goes into the copy), the same four times under different roots (the synthetic
# 16,000-file tree), the Laravel (Illuminate) and Symfony packages (bench/php_corpora.sh) and
# react-dom (bench/js_corpora.sh).
#   apt-get install golang-src universal-ctags
#
# The bench writes the server's cache into each corpus and edits one file of it (restored
# afterwards): with bench/corpora shared read-only, SESSIONS_CORPORA=DIR names a private copy
# laid out the same way (go-std, go-std-x4, php/laravel/usr/share/php, php/symfony/usr/share/php,
# react-dom), used as it is.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
corpora="${SESSIONS_CORPORA:-$here/bench/corpora}"
gosrc=/usr/share/go-1.19/src
[ -d "$gosrc" ] || { echo "no Go sources: apt-get install golang-src" >&2; exit 2; }
command -v ctags >/dev/null || { echo "missing: ctags (apt-get install universal-ctags)" >&2; exit 2; }

go="$corpora/go-std"
if [ ! -d "$go" ]; then mkdir -p "$go" && cp -r "$gosrc"/. "$go"/; fi
go4="$corpora/go-std-x4"
if [ ! -d "$go4" ]; then
  for i in 1 2 3 4; do mkdir -p "$go4/copy$i" && cp -r "$gosrc"/. "$go4/copy$i"/; done
fi
if [ -n "${SESSIONS_CORPORA:-}" ]; then
  php=("$corpora/php/laravel/usr/share/php" "$corpora/php/symfony/usr/share/php")
  js=("" "$corpora/react-dom")
else
  php=($("$here/bench/php_corpora.sh"))
  js=($("$here/bench/js_corpora.sh"))
fi

# The cache lives in the knowledge store, which a project's first memory makes.
for d in "$go" "$go4" "${php[0]}" "${php[1]}" "${js[1]}"; do mkdir -p "$d/.ai-knowledge"; done

# BEFORE=BINARY measures that build first on each corpus, as "the build before", in the same run.
run() {
  local name="$1"; shift
  if [ -n "${BEFORE:-}" ]; then
    TARNWICK_BINARY="$BEFORE" python3 "$here/bench/sessions.py" "$name, the build before" "$@"
  fi
  python3 "$here/bench/sessions.py" "$name" "$@"
}
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at start, $(date -u +%FT%TZ)"
run "Go standard library" "$go" go Go net/http/server.go
SESSIONS_ROWS=page run "Go standard library x4 (synthetic), page rows" "$go4" go Go copy2/net/http/server.go
run "Laravel (Illuminate)" "${php[0]}" laravel PHP Illuminate/Support/Str.php
run "Symfony" "${php[1]}" symfony PHP Symfony/Component/HttpFoundation/Request.php
run "react-dom" "${js[1]}" javascript JavaScript cjs/react-dom.development.js
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg), $(date -u +%FT%TZ)"
