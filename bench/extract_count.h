#pragma once
// The walk the per-file extractor benchmarks share: runs one extractor over every file of a
// directory tree with one of its extensions (hidden folders, node_modules, vendor and dist
// skipped) and prints the counts, in total or by kind.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <string>

#include "outline/extractor.h"
#include "util/project_root.h"
#include "util/walk.h"

namespace benchutil {

// Calls fn(relative path, content) for every file below dir with one of the extractor's
// extensions, found and read as the outline walk finds and reads them.
template <typename Fn>
void forEachSource(const tarnwick::outline::SymbolExtractor& ex, const char* dir, Fn&& fn) {
  namespace util = tarnwick::util;
  const auto exts = ex.FileExtensions();
  const util::ProjectRoot root(dir);
  util::WalkRules rules;
  rules.enter = [](const util::WalkEntry& e) { return e.rel == "." || !util::ignoredDirectory(e.name); };
  rules.want = [&](const util::WalkEntry& e) {
    const size_t dot = e.name.rfind('.');
    return dot != std::string::npos && std::find(exts.begin(), exts.end(), e.name.substr(dot + 1)) != exts.end();
  };
  auto listing = util::walkFiles(root, ".", rules);
  if (!listing.ok()) {
    std::cerr << listing.error().message << "\n";
    std::exit(1);
  }
  for (const auto& f : listing->files) {
    auto content = root.readFile(f.rel);
    if (!content.ok()) {
      std::cerr << content.error().message << "\n";
      std::exit(1);
    }
    fn(f.rel, content->data);
  }
}

inline int countExtraction(const std::string& lang, const tarnwick::outline::SymbolExtractor& ex, const char* dir) {
  size_t files = 0, bytes = 0, symbols = 0, relations = 0;
  forEachSource(ex, dir, [&](const std::string& rel, const std::string& content) {
    // One call per file, as the engine makes it.
    const auto found = ex.Extract(rel, content);
    symbols += found->symbols.size();
    relations += found->relations.size();
    ++files;
    bytes += content.size();
  });
  std::cout << lang << ": " << files << " files, " << bytes << " bytes, " << symbols << " symbols, " << relations
            << " relations\n";
  return 0;
}

// What the extractor found, by kind: symbols per symbol kind, relations per relation kind with
// the kinds of both ends. With a listKind, every relation of that kind first, one a line:
// "file:line fromKind from KIND toKind to".
inline int countKinds(const std::string& lang, const tarnwick::outline::SymbolExtractor& ex, const char* dir,
                      const std::string& listKind) {
  std::map<std::string, size_t> symbols, relations;
  size_t files = 0;
  forEachSource(ex, dir, [&](const std::string& rel, const std::string& content) {
    const auto syms = ex.ExtractSymbols(rel, content);
    const auto rels = ex.ExtractRelations(rel, content);
    for (const auto& s : syms.value()) ++symbols[s.Kind];
    for (const auto& r : rels.value()) {
      ++relations[r.Kind + " (from " + r.From.Kind + " to " + r.To.Kind + ")"];
      if (r.Kind == listKind)
        std::cout << rel << ":" << r.From.Line << " " << r.From.Kind << " " << r.From.Name << " " << r.Kind << " "
                  << r.To.Kind << " " << r.To.Name << "\n";
    }
    ++files;
  });
  std::cout << lang << ": " << files << " files\n";
  for (const auto& [k, n] : symbols) std::cout << "  symbols " << k << ": " << n << "\n";
  for (const auto& [k, n] : relations) std::cout << "  relations " << k << ": " << n << "\n";
  return 0;
}

}  // namespace benchutil
