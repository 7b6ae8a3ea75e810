#pragma once
// The index one outline query works on: the symbols and relations of the project (or of one
// file) in the order the extractors produced them, the reverse relations derived from them,
// and the lookup tables the trees are grown from. An index is built whole by its constructor and
// read-only afterwards: its tables point into its own lists, which nobody can change.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outline/extractor.h"

namespace tarnwick::outline {

class projectIndex {
 public:
  // The empty index.
  projectIndex() = default;
  // Takes the symbols and the forward relations as collected; derives the imported packages,
  // the reverse relations and the lookup tables.
  projectIndex(std::vector<Symbol> symbols, std::vector<Relation> relations);

  projectIndex(projectIndex&&) = default;
  projectIndex& operator=(projectIndex&&) = default;
  // The relation table points into the relation list; an index is moved, never copied.
  projectIndex(const projectIndex&) = delete;
  projectIndex& operator=(const projectIndex&) = delete;

  const std::vector<Symbol>& symbols() const { return symbols_; }
  // The relations as collected, followed by the derived reverse relations.
  const std::vector<Relation>& relations() const { return relations_; }
  // To.Name of every "imports" relation.
  const std::unordered_set<std::string>& importedPkgs() const { return importedPkgs_; }

  // Positions in `relations()`, ascending, of the relations whose From.Name is exactly `name`.
  const std::vector<uint32_t>* relationsFrom(std::string_view name) const;
  // Positions in `symbols()` filed under the lower-cased key (the full name, and the part after
  // the last "."); null when none.
  const std::vector<uint32_t>* lookup(const std::string& lowerKey) const;

  // The symbols declared in `rel` and the relations starting there (forward ones, and reverse
  // ones whose target is a template, block or macro of that file), with the imported packages
  // of `full`.
  friend projectIndex filterProjectIndexByFile(const projectIndex& full, const std::string& rel);

 private:
  void addSymbol(Symbol sym);
  void fileRelations();

  std::vector<Symbol> symbols_;
  std::vector<Relation> relations_;
  std::unordered_map<std::string, std::vector<uint32_t>> symbolsByName_;
  std::unordered_set<std::string> importedPkgs_;
  std::unordered_map<std::string_view, std::vector<uint32_t>> relationsByFrom_;
};

projectIndex filterProjectIndexByFile(const projectIndex& full, const std::string& rel);

bool isFileScopedKind(std::string_view symbolKind);  // "template", "block", "macro"

}  // namespace tarnwick::outline
