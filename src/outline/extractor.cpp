/*
 * Supplies shared extractor plumbing and the relation-kind vocabulary. SymbolExtractor::Extract
 * chains the two single operations, while OneCallExtractor keeps one half of its own Extract. One
 * table of fourteen kinds and labels drives the section order, the labels and the checking of
 * requested kinds. reverseRelationKind pairs six forward kinds with their reverses. The Go helpers
 * tell built-ins and names qualified by an imported package from project names.
 */
#include "outline/extractor.h"

#include <array>

#include "util/text.h"

namespace tarnwick::outline {

util::Result<FileExtraction> SymbolExtractor::Extract(const std::string& filePath, std::string_view content) const {
  // Symbols run first, so their failure returns before relations are extracted at all; either
  // error passes through unchanged.
  auto symbols = ExtractSymbols(filePath, content);
  if (!symbols.ok()) return symbols.error();
  auto relations = ExtractRelations(filePath, content);
  if (!relations.ok()) return relations.error();
  FileExtraction out;
  out.symbols = std::move(*symbols);
  out.relations = std::move(*relations);
  return out;
}

util::Result<std::vector<Relation>> OneCallExtractor::ExtractRelations(const std::string& filePath,
                                                                       std::string_view content) const {
  // The whole file is analysed and all but the relations dropped, so calling both single
  // operations analyses it twice.
  auto all = Extract(filePath, content);
  if (!all.ok()) return all.error();
  return std::move(all->relations);
}

util::Result<std::vector<Symbol>> OneCallExtractor::ExtractSymbols(const std::string& filePath,
                                                                   std::string_view content) const {
  auto all = Extract(filePath, content);
  if (!all.ok()) return all.error();
  return std::move(all->symbols);
}

// Declares, imports and any unknown text fall through to the empty view, which
// isForwardRelationKind tests with empty().
std::string_view reverseRelationKind(std::string_view kind) {
  if (kind == kinds::Calls) return kinds::CalledBy;
  if (kind == kinds::Accesses) return kinds::AccessedBy;
  if (kind == kinds::Assigns) return kinds::AssignedBy;
  if (kind == kinds::Uses) return kinds::UsedBy;
  if (kind == kinds::Extends) return kinds::ExtendedBy;
  if (kind == kinds::Implements) return kinds::ImplementedBy;
  return {};
}

bool isForwardRelationKind(std::string_view kind) {
  // Every reverse kind and any unknown text give false, since none has a reverse and none is
  // declares or imports.
  return kind == kinds::Declares || kind == kinds::Imports || !reverseRelationKind(kind).empty();
}

namespace {
struct KindRow {
  std::string_view kind;
  std::string_view label;
};
// Row order is the renderer's section order, each forward kind directly followed by its reverse;
// kindOrder, kindLabel and checkRelationKinds all read this table.
constexpr std::array<KindRow, 14> kKindRows{{
    {kinds::Declares, "Declares"},
    {kinds::Calls, "Calls"},
    {kinds::CalledBy, "Called by"},
    {kinds::Accesses, "Accesses"},
    {kinds::AccessedBy, "Accessed by"},
    {kinds::Assigns, "Assigns"},
    {kinds::AssignedBy, "Assigned by"},
    {kinds::Uses, "Uses"},
    {kinds::UsedBy, "Used by"},
    {kinds::Extends, "Extends"},
    {kinds::ExtendedBy, "Extended by"},
    {kinds::Implements, "Implements"},
    {kinds::ImplementedBy, "Implemented by"},
    {kinds::Imports, "Imports"},
}};
}  // namespace

const std::vector<std::string_view>& kindOrder() {
  // Built once on first call; the returned reference stays valid for the program's life.
  static const std::vector<std::string_view> order = [] {
    std::vector<std::string_view> v;
    for (const auto& r : kKindRows) v.push_back(r.kind);
    return v;
  }();
  return order;
}

std::string_view kindLabel(std::string_view kind) {
  for (const auto& r : kKindRows)
    if (r.kind == kind) return r.label;
  return {};
}

util::Status checkRelationKinds(const std::vector<RelationKind>& kinds) {
  for (const auto& k : kinds) {
    // Every row has a non-empty label, so a non-empty label doubles as the membership test; the
    // message listing every kind is built only on failure.
    if (!kindLabel(k).empty()) continue;
    std::string valid;
    for (const auto& r : kKindRows) {
      if (!valid.empty()) valid += ", ";
      valid += r.kind;
    }
    return util::Error("unknown relation kind " + util::goQuote(k) + "; valid kinds: " + valid);
  }
  // An empty list succeeds.
  return {};
}

bool isGoBuiltin(std::string_view name) {
  static const std::unordered_set<std::string_view> builtins = {
      "append", "cap", "clear", "close", "complex", "copy", "delete", "imag", "len", "make",
      "max", "min", "new", "panic", "print", "println", "real", "recover", "bool", "byte",
      "comparable", "complex64", "complex128", "error", "float32", "float64", "int", "int8", "int16", "int32",
      "int64", "rune", "string", "uint", "uint8", "uint16", "uint32", "uint64", "uintptr", "any"};
  return builtins.count(name) > 0;
}

bool isNativeSymbol(std::string_view name, const std::unordered_set<std::string>& importedPkgs) {
  if (isGoBuiltin(name)) return true;
  size_t dot = name.find('.');
  // A name without a dot, or with one at the start as in ".x", names no package; otherwise only
  // the text before the first dot is checked, so "fmt.Println" is native when "fmt" is imported.
  if (dot == std::string_view::npos || dot == 0) return false;
  return importedPkgs.count(std::string(name.substr(0, dot))) > 0;
}

}  // namespace tarnwick::outline
