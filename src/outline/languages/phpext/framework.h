#pragma once
// What the framework extractors built on the PHP extractor (Laravel, Symfony) share.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "outline/extractor.h"
#include "util/line_index.h"

namespace tarnwick::outline::phpext {

// Appends a framework's symbols to the PHP extractor's, each name once: a name already in the
// list, or an empty one, is skipped.
class SymbolAppender {
 public:
  SymbolAppender(std::vector<Symbol>& symbols, const std::string& path, const util::LineIndex& lines)
      : symbols_(symbols), path_(path), lines_(lines) {
    for (const auto& s : symbols_) seen_.insert(s.Name);
  }

  void add(std::string name, const char* kind, long offset) {
    if (name.empty() || seen_.count(name) != 0) return;
    seen_.insert(name);
    symbols_.push_back(Symbol{std::move(name), kind, path_, lines_.lineOf(static_cast<size_t>(offset)), ""});
  }

 private:
  std::vector<Symbol>& symbols_;
  const std::string& path_;
  const util::LineIndex& lines_;
  std::unordered_set<std::string> seen_;
};

}  // namespace tarnwick::outline::phpext
