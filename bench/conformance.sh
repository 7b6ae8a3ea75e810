#!/usr/bin/env bash
# Runs the MCP conformance suite's server scenarios against the built server through the
# stdio-to-HTTP bridge (bench/stdio_http_bridge.mjs) and prints one table row per scenario:
# passed or failed, and the first failed check's message.
#
#   bench/conformance.sh [SUITE_DIR]
#
# The suite is installed into SUITE_DIR (default: a directory under the system's temporary
# directory), never into the project's package.json. On Node older than 22 the suite's one use
# of fs.globSync (its tier report, not used here) is replaced by a stub so that it loads.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
version=0.1.16
suite="${1:-${TMPDIR:-/tmp}/tarnwick-conformance}"
port=${CONFORMANCE_PORT:-3917}

mkdir -p "$suite"
if [ ! -f "$suite/node_modules/@modelcontextprotocol/conformance/package.json" ]; then
  (cd "$suite" && npm init -y >/dev/null && npm install --no-audit --no-fund "@modelcontextprotocol/conformance@$version" >/dev/null)
fi
cli="$suite/node_modules/@modelcontextprotocol/conformance/dist/index.js"
if [ "$(node -p 'process.versions.node.split(".")[0]')" -lt 22 ] && grep -q 'globSync as o,' "$cli"; then
  node -e '
    const fs = require("fs"); const p = process.argv[1];
    let s = fs.readFileSync(p, "utf8");
    s = s.replace("import{existsSync as a,globSync as o,", "import{existsSync as a,");
    s = s.replace("#!/usr/bin/env node\n", "#!/usr/bin/env node\nconst o=()=>{throw Error(\"globSync needs Node 22\")};\n");
    fs.writeFileSync(p, s);' "$cli"
fi

project="$(mktemp -d)"
node "$here/bench/stdio_http_bridge.mjs" "$port" "$here/build/mcp-tarnwick" -root "$project" 2>/dev/null &
bridge=$!
trap 'kill $bridge 2>/dev/null; rm -rf "$project"' EXIT
sleep 1

echo "| scenario | result | first failed check |"
echo "|---|---|---|"
for scenario in $(node "$cli" list 2>/dev/null | sed -n '/^Server scenarios/,/^$/p' | sed -n 's/^  - \([^ ]*\).*/\1/p'); do
  out="$(timeout 120 node "$cli" server --url "http://127.0.0.1:$port/mcp" --scenario "$scenario" 2>&1 || true)"
  summary="$(printf '%s\n' "$out" | sed -n 's/^Passed: \(.*\)$/\1/p' | tail -1)"
  reason="$(printf '%s\n' "$out" | sed -n 's/^ *Error: //p' | head -1 | cut -c1-160 | tr '|' '/')"
  case "$summary" in
    *" 0 failed"*) result="pass ($summary)" ;;
    *) result="**fail** ($summary)" ;;
  esac
  echo "| $scenario | $result | $reason |"
done
