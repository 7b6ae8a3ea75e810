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
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outline/extractor.h"
#include "outline/name_table.h"
#include "outline/resolve.h"

namespace tarnwick::outline {

class projectIndex {
 public:
  // The empty index.
  projectIndex() = default;
  // Takes the symbols and the forward relations as collected (one file, or a whole project's
  // extraction), made by no language (languageOf answers ""); derives the imported packages, the reverse relations and the lookup tables.
  projectIndex(std::vector<Symbol> symbols, std::vector<Relation> relations, ResolveMode mode = ResolveMode::Name);
  // The same over per-file extractions in walk order, which the index shares. With
  // ResolveMode::Scoped the relations are bound by their families' resolvers (outline/resolve.h)
  // and the reverse relations filed by the declarations they are bound to, not by name.
  explicit projectIndex(std::vector<std::shared_ptr<const FileExtraction>> files,
                        ResolveMode mode = ResolveMode::Name);
  // The same, built after `before` (an index of the same project a moment ago, or null): under
  // scoped resolution the bindings of the files the change cannot reach are taken from it
  // instead of being made again. Its tables are built and its relations bound on up to
  // `threads` threads. The index is the one the two-argument constructor builds.
  projectIndex(std::vector<std::shared_ptr<const FileExtraction>> files, ResolveMode mode,
               const projectIndex* before, size_t threads = 1);

  // What a scoped index's resolution made, as kept beside its records between sessions.
  struct SavedResolution {
    std::vector<std::pair<uint32_t, uint32_t>> bindings;  // by collected relation: first target, count and how
    std::vector<uint32_t> targets, withSites, sitesStart, sites, boundStart, boundList;
    std::vector<Symbol> extra;
    // What each family's resolver kept for the next index, by a language of the family.
    std::vector<std::pair<std::string, std::vector<std::vector<uint32_t>>>> memos;
  };
  // The same index as the two-argument constructor builds under scoped resolution, its bindings
  // taken from `saved` (made by resolution() of an index of the same records) instead of being
  // made again; when `saved` does not fit the records, they are bound afresh.
  projectIndex(std::vector<std::shared_ptr<const FileExtraction>> files, SavedResolution saved);
  // What this index's resolution made; empty unless it is scoped.
  SavedResolution resolution() const;
  // Whether the bindings were taken from a saved resolution.
  bool adoptedResolution() const { return adopted_; }

  projectIndex(projectIndex&&) = default;
  projectIndex& operator=(projectIndex&&) = default;
  projectIndex(const projectIndex&) = delete;
  projectIndex& operator=(const projectIndex&) = delete;

  // The extractions the index was built from, shared.
  const std::vector<std::shared_ptr<const FileExtraction>>& files() const { return files_; }
  // The language of the extraction that holds a file's records (the first one, when several
  // do); empty for a file the index has no record of.
  std::string_view languageOf(std::string_view file) const;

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

  // Resolution, for an index built with ResolveMode::Scoped. Positions of targets count the
  // symbols first, then the extra targets a resolver made (targetCount() in all).
  static constexpr uint32_t npos = UINT32_MAX;
  bool scoped() const { return mode_ == ResolveMode::Scoped; }
  // Relations as collected (the first relationCount() positions under scoped resolution).
  size_t collectedCount() const { return collected_; }
  size_t targetCount() const { return symbols_.size() + extra_.size(); }
  const Symbol& target(uint32_t pos) const {
    return pos < symbols_.size() ? *symbols_[pos] : *extra_[pos - symbols_.size()];
  }
  // The target position of a symbol equal to `s` (the same name, kind, file and line); npos when
  // the index has none.
  uint32_t positionOf(const Symbol& s) const;
  struct BindingView {
    Bound how = Bound::Outside;
    std::span<const uint32_t> targets;
    std::span<const uint32_t> moreLines;  // lines of the relation's further sites
  };
  // How the collected relation at `rel` is bound.
  BindingView binding(uint32_t rel) const;
  // The storage every binding's targets lie in: a binding's list is a part of it of its own.
  std::span<const uint32_t> boundTargets() const { return targets_; }
  // The collected relations bound to the target at `pos` (scoped or by name) whose kind has a
  // reverse, ascending.
  std::span<const uint32_t> boundTo(uint32_t pos) const;
  // How many files' relations this index bound itself under scoped resolution; the others'
  // bindings it took from the index it was built after.
  size_t filesBound() const { return filesBound_; }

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

  void build(const projectIndex* before = nullptr);
  // Takes the bindings of saved_ when they fit the records; false, nothing changed, when not.
  bool adopt();
  // Binds every collected relation and files them by target (scoped resolution); with an index
  // built before, keeps what it can of its bindings.
  // `tablesReady` is called before a resolver that reads the name tables binds.
  void resolve(const projectIndex* before, const std::function<void()>& tablesReady);
  // Binds the render edges of PHP methods to the templates of the index's Twig part.
  void bindRenderEdges(ResolveSink& sink) const;
  friend class IndexSink;
  // Files every symbol under its lower-cased name and the part of it after the last ".".
  void fileSymbols();
  // Files every relation under the name it starts from.
  void fileRelations();
  // The name a relation is filed under: From.Name, or for a reverse one the target's name.
  std::string_view fromName(const RelationEntry& e) const;

  std::vector<std::shared_ptr<const FileExtraction>> files_;
  // The language of each file of files_, made when first asked for (few queries ask) and shared
  // with the indexes filtered from this one.
  struct FileLanguages {
    std::once_flag made;
    std::unordered_map<std::string_view, std::string_view> byFile;
  };
  std::shared_ptr<FileLanguages> fileLanguages_ = std::make_shared<FileLanguages>();
  std::vector<const Symbol*> symbols_;
  std::vector<RelationEntry> relations_;
  std::string lowerNames_;  // the lower-cased names that differ from the names themselves
  NameTable symbolsByName_;
  std::unordered_set<std::string> importedPkgs_;
  NameTable relationsByFrom_;

  // Scoped resolution.
  // How a collected relation is bound: to targets_[first, first + count()).
  struct Binding {
    uint32_t first = 0;
    uint32_t countHow = 0;  // the number of targets, shifted past the two bits of `how`
    uint32_t count() const { return countHow >> 2; }
    Bound how() const { return static_cast<Bound>(countHow & 3); }
  };
  ResolveMode mode_ = ResolveMode::Name;
  size_t threads_ = 1;  // while building: how many threads may build it
  size_t collected_ = 0;
  std::vector<Binding> bindings_;  // by collected relation
  std::vector<uint32_t> targets_;
  // The relations with further sites, ascending, where their lines start in sites_ (and the end).
  std::vector<uint32_t> withSites_, sitesStart_;
  std::vector<uint32_t> sites_;
  std::vector<std::unique_ptr<Symbol>> extra_;
  std::vector<uint32_t> boundStart_, boundList_;  // by target position: the relations bound to it
  // What each family's resolver kept for the next index.
  std::vector<std::pair<const Resolver*, std::shared_ptr<const ResolveMemo>>> memos_;
  size_t filesBound_ = 0;
  std::unique_ptr<SavedResolution> saved_;  // while building from a saved resolution
  bool adopted_ = false;
};

projectIndex filterProjectIndexByFile(const projectIndex& full, const std::string& rel);

bool isFileScopedKind(std::string_view symbolKind);  // "template", "block", "macro"

}  // namespace tarnwick::outline
