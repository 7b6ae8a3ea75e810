#!/usr/bin/env bash
# The cost of scoped resolution in the JavaScript family: one "outline_project" call at depth 0
# (javascript over react-dom, typescript over the TypeScript lib files) through the server under
# test and the build before, cold (no on-disk index: every file read and analysed) and warm (a
# new session whose on-disk index is present), beside `ctags -R` over the same files.
#   bench/js_scoped.sh OLD_BINARY [NEW_BINARY]      e.g. bench/js_scoped.sh /work/base-6e2/mcp-tarnwick
# RUNS (default 10). The corpora are copied to a directory of their own (WORK, default
# /tmp/js-scoped-bench) so the warm runs read only their own cache files.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
old=${1:?usage: bench/js_scoped.sh OLD_BINARY [NEW_BINARY]}
new=${2:-$repo/build/mcp-tarnwick}
runs=${RUNS:-10}
work=${WORK:-/tmp/js-scoped-bench}
out=$here/out
mkdir -p "$out"

{ read -r ts_dir; read -r js_dir; } < <("$here/js_corpora.sh")
rm -rf "$work"
mkdir -p "$work/old" "$work/new"
for side in old new; do
  cp -r "$ts_dir" "$work/$side/ts-lib"
  cp -r "$js_dir" "$work/$side/react-dom"
  # An empty store: the server keeps its on-disk index there (it makes no store of its own).
  for c in ts-lib react-dom; do rm -rf "$work/$side/$c/.ai-knowledge" && mkdir "$work/$side/$c/.ai-knowledge"; done
done

request() {
  printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"outline_project\",\"arguments\":{\"language\":\"$1\",\"depth\":0}}}"
}
request typescript > "$work/typescript.jsonl"
request javascript > "$work/javascript.jsonl"

for pair in "typescript ts-lib TypeScript" "javascript react-dom JavaScript"; do
  set -- $pair
  lang=$1 corpus=$2 ctagsLang=$3
  # The warm runs' cache files, written by one run each before timing.
  for side in old new; do
    bin=$old; [ "$side" = new ] && bin=$new
    "$bin" -experimental -max-output 0 -root "$work/$side/$corpus" < "$work/$lang.jsonl" > /dev/null
  done
  hyperfine --warmup 2 --runs "$runs" --export-markdown "$out/js-scoped-$lang.md" \
    -n "before, cold" "$old -experimental -cache=false -max-output 0 -root $work/old/$corpus < $work/$lang.jsonl > /dev/null" \
    -n "now, cold" "$new -experimental -cache=false -max-output 0 -root $work/new/$corpus < $work/$lang.jsonl > /dev/null" \
    -n "before, warm" "$old -experimental -max-output 0 -root $work/old/$corpus < $work/$lang.jsonl > /dev/null" \
    -n "now, warm" "$new -experimental -max-output 0 -root $work/new/$corpus < $work/$lang.jsonl > /dev/null" \
    -n "ctags -R" "ctags -R --languages=$ctagsLang -f /dev/null $work/new/$corpus"
done
