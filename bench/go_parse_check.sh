#!/usr/bin/env bash
# Runs the Go extractor over every .go file of the Go standard library sources and reports how
# many fail to parse, outside and inside testdata directories. Outside testdata the count must be
# 0 (exit status 1 otherwise). When gofmt is installed, every testdata file we reject is checked
# with the Go parser itself: a file it accepts is listed as "go accepts".
#
# Corpus:  apt-get install golang-src          (sources under /usr/share/go-<version>/src)
# Optional: apt-get install golang-1.19-go     (gofmt, for the cross-check; match the sources' version)
# Usage:   bench/go_parse_check.sh [GO_SRC_DIR]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="${1:-$(ls -d /usr/share/go-*/src 2>/dev/null | sort -V | tail -1)}"
[ -d "$src" ] || { echo "no Go sources: apt-get install golang-src" >&2; exit 2; }
tool="$here/build/go_extract"
[ -x "$tool" ] || ninja -C "$here/build" go_extract >&2
gofmt="$(command -v gofmt || ls /usr/lib/go-*/bin/gofmt 2>/dev/null | sort -V | tail -1 || true)"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
find "$src" -name '*.go' -type f -not -path '*/testdata/*' | sort >"$out/main.txt"
find "$src" -name '*.go' -type f -path '*/testdata/*' | sort >"$out/testdata.txt"

"$tool" <"$out/main.txt" >"$out/main.out" 2>"$out/main.sum" || true
"$tool" <"$out/testdata.txt" >"$out/testdata.out" 2>"$out/testdata.sum" || true
main_fail=$(grep -c '^FAIL' "$out/main.out" || true)
td_fail=$(grep -c '^FAIL' "$out/testdata.out" || true)

echo "Go sources: $src"
echo "outside testdata: $(wc -l <"$out/main.txt") files, $main_fail fail to parse"
grep '^FAIL' "$out/main.out" | sed 's/^FAIL /  /' || true
echo "inside testdata:  $(wc -l <"$out/testdata.txt") files, $td_fail fail to parse"
if [ -n "$gofmt" ]; then
  accepted=0
  while IFS= read -r line; do
    file="$(sed -n 's/^FAIL parse error in \([^:]*\): .*/\1/p' <<<"$line")"
    if "$gofmt" -e -l "$file" >/dev/null 2>&1; then
      accepted=$((accepted + 1))
      echo "  go accepts: ${line#FAIL parse error in *: }"
    fi
  done < <(grep '^FAIL' "$out/testdata.out" || true)
  echo "  of these, the Go parser ($gofmt) accepts $accepted"
fi
[ "$main_fail" -eq 0 ]
