#!/usr/bin/env bash
# CPU time of a whole-project outline per language family, for two builds in the same run: the
# build before a change (OLD) and this one (NEW). Each run is one server session (initialize,
# then "outline_project" at depth 0 with -max-output 0, -cache=false so nothing is read or
# written beside the corpus); hyperfine alternates the two, and the ratio NEW/OLD of user +
# system time is printed per case.
#   OLD=/path/to/old/mcp-tarnwick bench/languages_cpu.sh
#   RUNS=10 MODE="-resolve name" OLD=... bench/languages_cpu.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
new=${NEW:-$repo/build/mcp-tarnwick}
old=${OLD:?OLD=path of the build before}
runs=${RUNS:-5}
mode=${MODE:-}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# corpus directory (below bench/corpora) and language
cases=("go-src go" "php php" "react-dom javascript" "ts-lib typescript" "php laravel")
for c in "${cases[@]}"; do
  set -- $c
  dir=$here/corpora/$1 lang=$2
  printf '%s\n' \
    '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}' \
    '{"jsonrpc":"2.0","method":"notifications/initialized"}' \
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"outline_project\",\"arguments\":{\"language\":\"$lang\",\"depth\":0}}}" \
    > "$out/$lang.jsonl"
  hyperfine --warmup 1 --runs "$runs" --export-json "$out/$1-$lang.json" \
    -n old "$old -experimental -cache=false $mode -max-output 0 -root $dir < $out/$lang.jsonl > /dev/null" \
    -n new "$new -experimental -cache=false $mode -max-output 0 -root $dir < $out/$lang.jsonl > /dev/null" > /dev/null
  node -e '
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).results;
    const cpu = (x) => x.user + x.system;
    const [o, n] = r;
    console.log(`${process.argv[2]}: old ${cpu(o).toFixed(3)} s CPU, new ${cpu(n).toFixed(3)} s CPU, new/old ${(cpu(n) / cpu(o)).toFixed(3)}`);
  ' "$out/$1-$lang.json" "$1 $lang"
done
