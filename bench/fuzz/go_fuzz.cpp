// libFuzzer target over the Go parser and extractor: every input either parses or fails with one
// "f.go:LINE:COL: message" error, and the extractor's one-parse Extract agrees with its two
// separate operations. Crashes, leaks, hangs and sanitizer reports are the fuzzer's to find.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "outline/languages/goext/extractor.h"
#include "outline/languages/goext/syntax.h"

namespace goext = tarnwick::outline::goext;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view content(reinterpret_cast<const char*>(data), size);
  auto tree = goext::parseGo("f.go", content);
  if (!tree.ok()) {
    const std::string& m = tree.error().message;
    // "f.go:" LINE ":" COL ": " message, both numbers positive.
    size_t a = m.find(':', 5), b = a == std::string::npos ? a : m.find(": ", a + 1);
    if (m.compare(0, 5, "f.go:") != 0 || a == std::string::npos || b == std::string::npos ||
        std::atol(m.c_str() + 5) < 1 || std::atol(m.c_str() + a + 1) < 1 || b + 2 >= m.size())
      std::abort();
  }
  static const auto ex = goext::NewExtractor();
  auto both = ex->Extract("f.go", content);
  if (both.ok() != tree.ok()) std::abort();
  if (!both.ok()) return 0;
  auto syms = ex->ExtractSymbols("f.go", content);
  auto rels = ex->ExtractRelations("f.go", content);
  if (!syms.ok() || !rels.ok() || *syms != both->symbols || *rels != both->relations) std::abort();
  return 0;
}
