#pragma once
// The PHP extractor: classes, interfaces, traits, functions and methods, and constants as
// symbols; inclusions, namespace imports, inheritance, interface implementation, trait use and
// calls as relations. It reads the text by pattern matching alone and never parses PHP.
//
// The Laravel and Symfony extractors run this one first and add their own findings after its
// results, so they share the path and name helpers declared here.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outline/extractor.h"
#include "outline/resolve.h"
#include "util/line_index.h"
#include "util/regex.h"

namespace tarnwick::outline::phpext {

// One file read once by the PHP patterns, kept for the extractors built on this one so that
// they share its text, line index and findings instead of reading the file again.
struct FileAnalysis {
  FileAnalysis(const std::string& filePath, std::string_view content);

  const std::string path;  // "/"-separated
  const util::PreparedText text;
  const util::LineIndex lines;
  std::vector<util::Match> functions;  // the function declarations, in text order
  FileExtraction found;                // the PHP symbols and relations

  // The method or function whose body holds the byte offset, as this file's relations name
  // it; null before the first declaration. A body runs from its declaration to the next one.
  const Symbol* enclosing(size_t offset) const;

 private:
  std::vector<Symbol> declared_;  // one per entry of `functions`
};

class Extractor : public SymbolExtractor {
 public:
  // Under ResolveMode::Scoped a method that renders a Twig template by a literal name also
  // gets a "uses" relation to it (render.h); name matching keeps the PHP answers alone. The
  // Laravel and Symfony extractors built on this one follow its mode.
  explicit Extractor(ResolveMode mode = ResolveMode::Name) : mode_(mode) {}
  ResolveMode mode() const { return mode_; }

  util::Result<FileExtraction> Extract(const std::string& filePath, std::string_view content) const override;
  util::Result<std::vector<Relation>> ExtractRelations(const std::string& filePath,
                                                       std::string_view content) const override;
  util::Result<std::vector<Symbol>> ExtractSymbols(const std::string& filePath,
                                                   std::string_view content) const override;
  std::vector<std::string> FileExtensions() const override { return {"php"}; }
  std::string Language() const override { return "PHP"; }

 private:
  ResolveMode mode_;
};

std::shared_ptr<Extractor> NewExtractor(ResolveMode mode = ResolveMode::Name);

// The path with every backslash turned into "/".
std::string normalizePath(std::string_view filePath);
// The part of a namespace-qualified name after its last backslash (the whole name without one).
std::string_view shortName(std::string_view name);

// Whether every pattern of this module compiled.
bool patternsCompiled();

}  // namespace tarnwick::outline::phpext
