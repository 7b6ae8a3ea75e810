#!/usr/bin/env bash
# Fuzzes the Go lexer, parser and extractor with libFuzzer (clang, AddressSanitizer, UBSan) for a
# bounded time, at the lowest CPU priority. Not part of the test suite.
# Usage: bench/go-fuzz.sh [seconds] (default 600) [GO_SRC_DIR]
# Needs clang and its fuzzer runtime (Debian: clang, libclang-rt-14-dev), libicu-dev, and for the
# seeds golang-src (a sample of standard library files below 16 KB, plus the unit-test sources).
# Crashing inputs land in build-fuzz/go/ as crash-*; the grown corpus stays in build-fuzz/go/corpus.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-600}"
src="${2:-$(ls -d /usr/share/go-*/src 2>/dev/null | sort -V | tail -1)}"
out="$here/build-fuzz/go"
mkdir -p "$out/corpus" "$out/seeds"
cxx="${CXX_FUZZ:-clang++}"
nice -n 19 "$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$here/src" \
  "$here/bench/fuzz/go_fuzz.cpp" \
  "$here"/src/outline/languages/goext/*.cpp \
  "$here/src/outline/extractor.cpp" "$here/src/util/text.cpp" \
  -licuuc -o "$out/go_fuzz"
# Seeds: every 8th standard library file under 16 KB (testdata included: it holds broken files).
if [ -d "$src" ] && [ -z "$(ls -A "$out/seeds")" ]; then
  find "$src" -name '*.go' -type f -size -16k | sort | awk 'NR % 8 == 0' | while read -r f; do
    cp "$f" "$out/seeds/$(echo "$f" | md5sum | cut -c1-16).go"
  done
fi
# and the Go sources of the extractor's unit tests (its raw string literals).
python3 - "$here"/tests/unit/outline/languages/goext/extractor_test.cpp "$out/seeds" <<'PY'
import re, sys
text = open(sys.argv[1]).read()
for i, src in enumerate(re.findall(r'R"\((.*?)\)"', text, re.S)):
    open(f"{sys.argv[2]}/unit{i}.go", "w").write(src)
PY
cd "$out"
nice -n 19 ./go_fuzz -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 corpus seeds
