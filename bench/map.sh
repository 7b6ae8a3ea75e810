#!/usr/bin/env bash
# The outline_map measurements of bench/map.md, one corpus after another in one run:
#   Go standard library  bench/corpora/go-src (as bench/go_bench.sh makes it), language go
#   Illuminate           bench/php_corpora.sh's laravel tree, language laravel
#   Symfony              bench/php_corpora.sh's symfony tree, language symfony
#   react-dom            bench/js_corpora.sh's react-dom tree, language javascript
# Each: ctags -R, a cold outline_project, and outline_map cold, warm, after a touch and after an
# edit (bench/map.py), with the top 30 of the quality queries. Each corpus is measured on a copy.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
c="$here/corpora"
[ -d "$c/go-src" ] || { echo "make bench/corpora/go-src first (bench/go_bench.sh)" >&2; exit 2; }
[ -d "$c/php/laravel" ] || "$here/php_corpora.sh" >/dev/null
[ -d "$c/react-dom" ] || "$here/js_corpora.sh" >/dev/null
# map.py edits a file of the tree it measures (and restores it): it is given a copy, never the
# corpus itself.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The copies keep their files' times: a file written a moment ago counts as changed at the next call
# (racily clean), which would make every call of a run that starts right after the copy a cold one.
copy() { cp -a "$c/$1" "$work/$2" && echo "$work/$2"; }
uptime
"$here/map.py" "$(copy go-src go)" go fmt/print.go Go '{"path":"net/http"}'
"$here/map.py" "$(copy php/laravel/usr/share/php laravel)" laravel Illuminate/Database/Query/Builder.php PHP '{"path":"Illuminate/Database"}'
"$here/map.py" "$(copy php/symfony/usr/share/php symfony)" symfony Symfony/Component/EventDispatcher/EventDispatcher.php PHP
"$here/map.py" "$(copy react-dom react-dom)" javascript client.js JavaScript '{"path":"cjs/react-dom.development.js"}' '{"focus":["client.js"]}'
uptime
