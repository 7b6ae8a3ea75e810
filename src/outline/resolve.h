#pragma once
// Resolution: binding each recorded relation to the declarations it can reach. Extractors record
// what the text says (the name as written, the enclosing declaration, the file's imports and
// local type evidence: FileExtraction's facts); a resolver per language family reads those
// records for all the files of its family, once per index build, and binds every relation:
//   scoped   to the declarations the language's scope rules let it reach (one, or a few where
//            the language itself leaves a choice),
//   by name  to candidates matched by name alone, where scope could not narrow it (each shown
//            marked as such),
//   outside  to nothing the project declares (a built-in, another module's name, a local
//            value): shown as recorded.
// A family without a resolver yet is bound by name matching, every candidate marked.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "outline/extractor.h"

namespace tarnwick::outline {

class projectIndex;

enum class ResolveMode : uint8_t {
  Name,    // relations matched by bare name, reverse relations filed by name
  Scoped,  // relations bound by a resolver where the language has one
};

enum class Bound : uint8_t { Outside, Scoped, ByName };

// The files of one language family as the index holds them, and where the index keeps their
// records: symbol and relation positions count from the first of each file.
struct ResolveFile {
  const FileExtraction* data = nullptr;
  uint32_t firstSymbol = 0;
  uint32_t firstRelation = 0;
};

// Where a resolver writes its bindings.
class ResolveSink {
 public:
  virtual ~ResolveSink() = default;
  // Binds the collected relation at index position `rel`. Targets are symbol positions of the
  // index, or positions made by `extraTarget`; a relation never bound stays outside.
  virtual void bind(uint32_t rel, Bound how, std::span<const uint32_t> targets) = 0;
  // A target the project declares without a symbol of its own (a Go interface's method): a
  // position for it. Equal symbols get one position.
  virtual uint32_t extraTarget(const Symbol& s) = 0;
  // How many threads a resolver may bind on at once, each through a sink of its own
  // (rebind::Recorder, replayed into this one in file order).
  virtual size_t threads() const { return 1; }
};

// What a resolver keeps with an index it resolved, so that the next index of the project (the
// same files but a few) redoes less. Opaque to the index.
class ResolveMemo {
 public:
  virtual ~ResolveMemo() = default;
  // What it holds as lists of numbers, to keep it between sessions (Resolver::memoOf makes it
  // again); empty when it holds nothing worth keeping.
  virtual std::vector<std::vector<uint32_t>> lists() const { return {}; }
};

// The index a new one is built after, as one family's resolver sees it.
struct ResolveBefore {
  static constexpr uint32_t kNew = UINT32_MAX;
  std::span<const ResolveFile> files;  // the family's files in the index before, in its order
  const ResolveMemo* memo = nullptr;   // what the resolver kept with it; null: nothing
  // By file of the new index's family: the place of the same records in `files`; kNew when the
  // file is new or its records changed.
  std::span<const uint32_t> was;
  // By file of the new index's family: 1 when it must be bound again whatever the resolver
  // thinks (a declaration its bindings reached is gone).
  std::span<const char> reached;
  // The records of the files of the whole index, every family's, that changed: those of the
  // index before that are gone or were replaced, and those of the new index that are new or
  // replace them (for resolvers that read the index's own name tables).
  std::span<const FileExtraction* const> gone, added;
};

class Resolver {
 public:
  virtual ~Resolver() = default;
  // Binds the relations of `files` (all files of the family, in index order), reading the
  // index's symbols and name tables.
  virtual void resolve(const projectIndex& idx, std::span<const ResolveFile> files, ResolveSink& out) const = 0;
  // The same for an index built after another (`before`; null for none): binds the relations of
  // at least the files whose bindings may differ from those they had there, and marks in `redone`
  // (by file, files.size() entries) each file it bound; the index keeps the other files' bindings
  // from before, their targets moved to where the same declarations are now. Returns what to keep
  // with the new index for the next. The default binds every file and keeps nothing.
  virtual std::shared_ptr<const ResolveMemo> update(const projectIndex& idx, std::span<const ResolveFile> files,
                                                   const ResolveBefore* before, std::vector<char>& redone,
                                                   ResolveSink& out) const {
    (void)before;
    resolve(idx, files, out);
    redone.assign(files.size(), 1);
    return nullptr;
  }
  // Whether binding reads the index's name tables (lookup, relationsFrom); when not, the index
  // may build them while the resolver binds.
  virtual bool readsNameTables() const { return true; }
  // The memo whose lists() gave `lists`; null when this resolver keeps none.
  virtual std::shared_ptr<const ResolveMemo> memoOf(std::vector<std::vector<uint32_t>> lists) const {
    (void)lists;
    return nullptr;
  }
};

// The resolver of a language (SymbolExtractor::Language, any case); null when the language has
// none yet and its relations are matched by name.
const Resolver* resolverFor(std::string_view language);

// The name-matching candidates of a relation's target, as name matching expands it: symbols
// filed under the lower-cased target name, else under its last part; a template, block or macro
// only in the file the relation names.
std::vector<uint32_t> nameCandidates(const projectIndex& idx, const Relation& r);

}  // namespace tarnwick::outline
