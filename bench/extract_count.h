#pragma once
// The walk the per-file extractor benchmarks share: runs one extractor over every file of a
// directory tree with one of its extensions (hidden folders, node_modules, vendor and dist
// skipped) and prints the counts.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "outline/extractor.h"

namespace benchutil {

inline int countExtraction(const std::string& lang, const tarnwick::outline::SymbolExtractor& ex, const char* dir) {
  namespace fs = std::filesystem;
  const auto exts = ex.FileExtensions();
  size_t files = 0, bytes = 0, symbols = 0, relations = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      if (name[0] == '.' || name == "node_modules" || name == "vendor" || name == "dist") it.disable_recursion_pending();
      continue;
    }
    std::string ext = it->path().extension().string();
    if (ext.empty() || std::find(exts.begin(), exts.end(), ext.substr(1)) == exts.end()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string rel = fs::relative(it->path(), dir).string();
    symbols += ex.ExtractSymbols(rel, content)->size();
    relations += ex.ExtractRelations(rel, content)->size();
    ++files;
    bytes += content.size();
  }
  std::cout << lang << ": " << files << " files, " << bytes << " bytes, " << symbols << " symbols, " << relations
            << " relations\n";
  return 0;
}

}  // namespace benchutil
