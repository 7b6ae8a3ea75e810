#!/usr/bin/env bash
# Fetches the JavaScript-family corpora of bench/js.md once: the npm packages are installed into
# bench/corpora/npm (never the project's package.json) and copied out of node_modules, which the
# outline walk skips:
#   bench/corpora/ts-lib     typescript's lib/*.d.ts
#   bench/corpora/react-dom  every .js file of react-dom
# Prints the two project roots, one a line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
corpora=$here/corpora
TYPESCRIPT_VERSION=5.9.3
REACT_DOM_VERSION=18.3.1
mkdir -p "$corpora"

npm_dir=$corpora/npm
if [ ! -d "$npm_dir/node_modules/typescript" ] || [ ! -d "$npm_dir/node_modules/react-dom" ]; then
  mkdir -p "$npm_dir"
  [ -f "$npm_dir/package.json" ] || echo '{"private": true}' > "$npm_dir/package.json"
  npm install --prefix "$npm_dir" --no-audit --no-fund --ignore-scripts \
    "typescript@$TYPESCRIPT_VERSION" "react-dom@$REACT_DOM_VERSION" >&2
fi
ts_dir=$corpora/ts-lib
js_dir=$corpora/react-dom
if [ ! -d "$ts_dir" ]; then
  mkdir -p "$ts_dir"
  cp "$npm_dir"/node_modules/typescript/lib/*.d.ts "$ts_dir"/
fi
if [ ! -d "$js_dir" ]; then
  mkdir -p "$js_dir"
  cp -r "$npm_dir"/node_modules/react-dom/. "$js_dir"/
  find "$js_dir" -type f ! -name '*.js' -delete
fi
echo "$ts_dir"
echo "$js_dir"
