#pragma once
// The index one outline query works on: the symbols and relations of the project (or of one
// file) in the order the extractors produced them, the reverse relations derived from them,
// and the lookup tables the trees are grown from. An index lives for one query.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outline/extractor.h"

namespace tarnwick::outline {

struct projectIndex {
  std::vector<Symbol> symbols;
  // The relations as collected, followed by the derived reverse relations.
  std::vector<Relation> relations;
  // Lower-cased full name, and lower-cased part after the last ".", -> positions in `symbols`.
  std::unordered_map<std::string, std::vector<uint32_t>> symbolsByName;
  // To.Name of every "imports" relation.
  std::unordered_set<std::string> importedPkgs;

  projectIndex() = default;
  projectIndex(projectIndex&&) = default;
  projectIndex& operator=(projectIndex&&) = default;
  // The relation table below points into `relations`; an index is moved, never copied.
  projectIndex(const projectIndex&) = delete;
  projectIndex& operator=(const projectIndex&) = delete;

  // Files every relation under its From.Name. Called once the index is complete; the index is
  // read-only afterwards.
  void finish();
  // Positions in `relations`, ascending, of the relations whose From.Name is exactly `name`.
  const std::vector<uint32_t>* relationsFrom(std::string_view name) const;
  // Positions in `symbols` filed under the lower-cased key; null when none.
  const std::vector<uint32_t>* lookup(const std::string& lowerKey) const;

 private:
  std::unordered_map<std::string_view, std::vector<uint32_t>> relationsByFrom_;
};

void addSymbolToIndex(projectIndex& idx, Symbol sym);
void collectImportedPkgs(projectIndex& idx);
// Appends, for every relation of a kind with a reverse kind, the reverse relation.
void computeReverseRelations(projectIndex& idx);
projectIndex buildIndexFromData(std::vector<Symbol> symbols, std::vector<Relation> relations);
// The symbols declared in `rel` and the relations starting there (forward ones, and reverse
// ones whose target is a template, block or macro of that file).
projectIndex filterProjectIndexByFile(const projectIndex& full, const std::string& rel);

bool isFileScopedKind(std::string_view symbolKind);  // "template", "block", "macro"

}  // namespace tarnwick::outline
