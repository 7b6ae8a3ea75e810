#pragma once
// The records every language extractor produces and the engine consumes, the closed vocabulary
// of relation kinds, the native-symbol test, and the two extractor interfaces.
//
// Conventions every extractor follows: paths are root-relative and "/"-separated, lines 1-based
// (0: unknown), "." is the only qualifier separator, and only forward relation kinds are emitted.
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "util/error.h"
#include "util/walk.h"

namespace tarnwick::outline {

using SymbolKind = std::string;
using RelationKind = std::string;

struct Symbol {
  std::string Name;
  SymbolKind Kind;
  std::string File;
  long long Line = 0;
  std::string Package;  // left out of JSON when empty

  bool operator==(const Symbol&) const = default;
};

struct Relation {
  Symbol From;
  Symbol To;
  RelationKind Kind;

  bool operator==(const Relation&) const = default;
};

struct RelationNode {
  Symbol symbol;
  std::vector<Relation> Relations;  // "relations": null when empty
  std::vector<RelationNode> Children;  // left out of JSON when empty
};

// Relation kinds.
namespace kinds {
inline constexpr std::string_view Declares = "declares";
inline constexpr std::string_view Calls = "calls";
inline constexpr std::string_view CalledBy = "calledBy";
inline constexpr std::string_view Accesses = "accesses";
inline constexpr std::string_view AccessedBy = "accessedBy";
inline constexpr std::string_view Assigns = "assigns";
inline constexpr std::string_view AssignedBy = "assignedBy";
inline constexpr std::string_view Uses = "uses";
inline constexpr std::string_view UsedBy = "usedBy";
inline constexpr std::string_view Extends = "extends";
inline constexpr std::string_view ExtendedBy = "extendedBy";
inline constexpr std::string_view Implements = "implements";
inline constexpr std::string_view ImplementedBy = "implementedBy";
inline constexpr std::string_view Imports = "imports";
}  // namespace kinds

// forward kind -> reverse kind; empty for "declares", "imports" and unknown kinds.
std::string_view reverseRelationKind(std::string_view kind);
// "declares", "calls", "accesses", "assigns", "uses", "extends", "implements", "imports".
bool isForwardRelationKind(std::string_view kind);
// The renderer's section order (the 14 kinds) and labels; kindLabel is empty for unknown kinds.
const std::vector<std::string_view>& kindOrder();
std::string_view kindLabel(std::string_view kind);
// Fails, naming the valid kinds, on the first entry that is not one of the 14 kinds.
util::Status checkRelationKinds(const std::vector<RelationKind>& kinds);

// The 40 built-in names of Go.
bool isGoBuiltin(std::string_view name);
// Built-in, or "pkg.rest" (dot past position 0) where pkg is an imported package name.
bool isNativeSymbol(std::string_view name, const std::unordered_set<std::string>& importedPkgs);

// The symbol standing for a whole file: {filePath, "unknown", filePath, 0}.
inline Symbol fileSymbol(const std::string& filePath) { return Symbol{filePath, "unknown", filePath, 0, ""}; }

// One file's symbols and relations, as one extraction call gives them.
struct FileExtraction {
  std::vector<Symbol> symbols;
  std::vector<Relation> relations;
};

class SymbolExtractor {
 public:
  virtual ~SymbolExtractor() = default;
  // Both lists of one file in one call; the engine calls only this. The default runs
  // ExtractSymbols, then ExtractRelations, and fails with the first error; an extractor that can
  // share work between the two (one parse, one line index) overrides it.
  virtual util::Result<FileExtraction> Extract(const std::string& filePath, std::string_view content) const;
  virtual util::Result<std::vector<Relation>> ExtractRelations(const std::string& filePath,
                                                               std::string_view content) const = 0;
  virtual util::Result<std::vector<Symbol>> ExtractSymbols(const std::string& filePath,
                                                           std::string_view content) const = 0;
  // Extensions without the leading dot; empty marks the fallback extractor.
  virtual std::vector<std::string> FileExtensions() const = 0;
  virtual std::string Language() const = 0;
};

// An extractor whose one analysis of a file gives both lists: it implements Extract, and the two
// single operations take their half of it.
class OneCallExtractor : public SymbolExtractor {
 public:
  util::Result<FileExtraction> Extract(const std::string& filePath, std::string_view content) const override = 0;
  util::Result<std::vector<Relation>> ExtractRelations(const std::string& filePath,
                                                       std::string_view content) const final;
  util::Result<std::vector<Symbol>> ExtractSymbols(const std::string& filePath, std::string_view content) const final;
};

// Where a whole-project extractor reads: the project root, and the largest file it may read
// (0: no limit).
struct ProjectScope {
  ProjectScope(std::string root, long long maxBytes = 0) : rootDir(std::move(root)), maxFileSize(maxBytes) {}  // NOLINT
  std::string rootDir;
  long long maxFileSize = 0;
};

struct ProjectExtraction {
  std::vector<Symbol> symbols;
  std::vector<Relation> relations;
  std::vector<util::SkippedPath> skipped;  // files the walk left out, with the reasons
};

// An extractor that analyses a whole project in one call (the Twig extractors).
class ProjectSymbolExtractor : public SymbolExtractor {
 public:
  virtual util::Result<ProjectExtraction> ExtractProject(const ProjectScope& scope) const = 0;
};

}  // namespace tarnwick::outline
