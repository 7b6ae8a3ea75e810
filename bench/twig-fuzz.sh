#!/usr/bin/env bash
# Fuzzes the Twig template parser and the single-file Twig extraction with libFuzzer (clang,
# AddressSanitizer, UBSan) for a bounded time. Not part of the test suite.
# Usage: bench/twig-fuzz.sh [seconds] (default 300).
# Needs clang and its fuzzer runtime (Debian: clang, libclang-rt-14-dev) and libicu-dev.
# Crashing inputs land in build-fuzz/ as crash-*; the grown corpus stays in build-fuzz/corpus.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-300}"
out="$here/build-fuzz"
mkdir -p "$out/corpus"
cxx="${CXX_FUZZ:-clang++}"
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$here/src" \
  "$here/bench/fuzz/twig_template_fuzz.cpp" \
  "$here"/src/outline/languages/twigext/*.cpp \
  "$here/src/util/text.cpp" "$here/src/util/paths.cpp" \
  -licuuc -o "$out/twig_template_fuzz"
cd "$out"
./twig_template_fuzz -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -dict="$here/bench/fuzz/twig.dict" -print_final_stats=1 \
  corpus "$here/bench/fuzz/twig-seeds"
