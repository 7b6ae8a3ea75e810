#pragma once
// The one text form in which every extractor test states symbols and relations, one line each:
//   symbol:   "kind Name:line", then " file=F" when its file is neither the file under test nor
//             its own name (a file's symbol names its file once), and " pkg=P" when it has a package
//   relation: "<from> -kind-> <to>", both ends written as symbols
// With no file under test (a whole project) every symbol names its file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "outline/extractor.h"

namespace tarnwick::outline::testdump {

using Lines = std::vector<std::string>;

inline std::string dumpSymbol(const Symbol& s, const std::string& file = "") {
  std::string out = s.Kind + " " + s.Name + ":" + std::to_string(s.Line);
  if (s.File != file && s.File != s.Name) out += " file=" + s.File;
  if (!s.Package.empty()) out += " pkg=" + s.Package;
  return out;
}

inline Lines dumpSymbols(const std::vector<Symbol>& syms, const std::string& file = "") {
  Lines out;
  for (const auto& s : syms) out.push_back(dumpSymbol(s, file));
  return out;
}

inline std::string dumpRelation(const Relation& r, const std::string& file = "") {
  return dumpSymbol(r.From, file) + " -" + r.Kind + "-> " + dumpSymbol(r.To, file);
}

inline Lines dumpRelations(const std::vector<Relation>& rels, const std::string& file = "") {
  Lines out;
  for (const auto& r : rels) out.push_back(dumpRelation(r, file));
  return out;
}

// What an extractor built on another adds after the other's results: checks that the results
// start with exactly what the other gives for the same input, and returns the rest.
template <typename T>
std::vector<T> addedAfter(const std::vector<T>& base, const std::vector<T>& all) {
  if (all.size() < base.size() || !std::equal(base.begin(), base.end(), all.begin())) {
    ADD_FAILURE() << "results do not start with the base extractor's results";
    return {};
  }
  return std::vector<T>(all.begin() + static_cast<long>(base.size()), all.end());
}

}  // namespace tarnwick::outline::testdump
