#pragma once
// The index one outline query works on: the symbols and relations of the project (or of one
// file) in the order the extractors produced them, the reverse relations derived from them, and
// the lookup tables the trees are grown from.
//
// The records stay in the per-file extractions the index is built from (shared, never copied),
// so an index kept warm between queries costs its tables, not a second copy of the project. A
// reverse relation is not stored: it is the forward relation it mirrors, read the other way,
// and is written out as a value only for the nodes that show it. An index is built whole by its
// constructor and read-only afterwards: its tables point into records nobody can change.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "outline/extractor.h"
#include "outline/name_table.h"

namespace tarnwick::outline {

class projectIndex {
 public:
  // The empty index.
  projectIndex() = default;
  // Takes the symbols and the forward relations as collected (one file, or a whole project's
  // extraction); derives the imported packages, the reverse relations and the lookup tables.
  projectIndex(std::vector<Symbol> symbols, std::vector<Relation> relations);
  // The same over per-file extractions in walk order, which the index shares.
  explicit projectIndex(std::vector<std::shared_ptr<const FileExtraction>> files);

  projectIndex(projectIndex&&) = default;
  projectIndex& operator=(projectIndex&&) = default;
  projectIndex(const projectIndex&) = delete;
  projectIndex& operator=(const projectIndex&) = delete;

  // The extractions the index was built from, shared.
  const std::vector<std::shared_ptr<const FileExtraction>>& files() const { return files_; }

  size_t symbolCount() const { return symbols_.size(); }
  // The symbol at a position; the reference lives as long as the index.
  const Symbol& symbol(uint32_t pos) const { return *symbols_[pos]; }

  // The relations as collected, followed by the derived reverse relations.
  size_t relationCount() const { return relations_.size(); }
  // The kind of the relation at a position, without writing the relation out.
  std::string_view relationKind(uint32_t pos) const;
  // The relation at a position when it is a collected one (it lives as long as the index); null
  // for a reverse relation, which `reverseRelation` writes out.
  const Relation* collectedRelation(uint32_t pos) const;
  Relation reverseRelation(uint32_t pos) const;
  // The file a relation starts in (its From.File), without writing a reverse relation out.
  std::string_view relationFromFile(uint32_t pos) const;
  // The relation at a position, written out.
  Relation relation(uint32_t pos) const;

  // To.Name of every "imports" relation.
  const std::unordered_set<std::string>& importedPkgs() const { return importedPkgs_; }

  // Positions of the relations, ascending, whose From.Name is exactly `name`.
  std::span<const uint32_t> relationsFrom(std::string_view name) const { return relationsByFrom_.find(name); }
  // Positions of the symbols, ascending, filed under the lower-cased key (the full name, and the
  // part after the last "."); empty when none.
  std::span<const uint32_t> lookup(std::string_view lowerKey) const { return symbolsByName_.find(lowerKey); }

  // The symbols declared in `rel` and the relations starting there (collected ones, and reverse
  // ones whose target is a template, block or macro of that file), with the imported packages
  // of `full`.
  friend projectIndex filterProjectIndexByFile(const projectIndex& full, const std::string& rel);

 private:
  // A relation of the list: a collected relation, or the reverse of one. The reverse of a call
  // drops the callee's qualifier (`skip` bytes of its name) unless it names an imported package.
  struct RelationEntry {
    const Relation* forward;
    uint32_t skip;
    bool reverse;
  };

  void build();
  // Files every symbol under its lower-cased name and the part of it after the last ".".
  void fileSymbols();
  // Files every relation under the name it starts from.
  void fileRelations();
  // The name a relation is filed under: From.Name, or for a reverse one the target's name.
  std::string_view fromName(const RelationEntry& e) const;

  std::vector<std::shared_ptr<const FileExtraction>> files_;
  std::vector<const Symbol*> symbols_;
  std::vector<RelationEntry> relations_;
  std::string lowerNames_;  // the lower-cased names that differ from the names themselves
  NameTable symbolsByName_;
  std::unordered_set<std::string> importedPkgs_;
  NameTable relationsByFrom_;
};

projectIndex filterProjectIndexByFile(const projectIndex& full, const std::string& rel);

bool isFileScopedKind(std::string_view symbolKind);  // "template", "block", "macro"

}  // namespace tarnwick::outline
