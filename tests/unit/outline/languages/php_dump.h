#pragma once
// Compact one-line forms of symbols and relations for the PHP-family extractor tables:
//   "kind Name:line" and "<from> -kind-> <to>", with " file=..." only when a file differs from
//   the path under test and " pkg=..." only when a package is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "outline/extractor.h"

namespace tarnwick::outline::phptest {

inline std::string dumpSymbol(const Symbol& s, const std::string& path) {
  std::string out = s.Kind + " " + s.Name + ":" + std::to_string(s.Line);
  if (s.File != path) out += " file=" + s.File;
  if (!s.Package.empty()) out += " pkg=" + s.Package;
  return out;
}

inline std::vector<std::string> dumpSymbols(const std::vector<Symbol>& syms, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& s : syms) out.push_back(dumpSymbol(s, path));
  return out;
}

inline std::vector<std::string> dumpRelations(const std::vector<Relation>& rels, const std::string& path) {
  std::vector<std::string> out;
  for (const auto& r : rels) out.push_back(dumpSymbol(r.From, path) + " -" + r.Kind + "-> " + dumpSymbol(r.To, path));
  return out;
}

// What a framework extractor adds after the PHP extractor's results: checks that the results
// start with exactly what the PHP extractor gives for the same input, and returns the rest.
template <typename T>
std::vector<T> addedAfter(const std::vector<T>& php, const std::vector<T>& all) {
  if (all.size() < php.size() || !std::equal(php.begin(), php.end(), all.begin())) {
    ADD_FAILURE() << "results do not start with the PHP extractor's results";
    return {};
  }
  return std::vector<T>(all.begin() + static_cast<long>(php.size()), all.end());
}

}  // namespace tarnwick::outline::phptest
