#pragma once
// The PHP extractor: classes, interfaces, traits, functions and methods, and constants as
// symbols; inclusions, namespace imports, inheritance, interface implementation, trait use and
// calls as relations.
//
// It reads a file one of two ways, chosen once per extractor:
//   by pattern (`-resolve name`): each name once per file, a function's calls every `name(` up to
//     the next declaration, names shortened to their last part;
//   by tokens (the scoped mode): a small tokenizer of our own tells code from strings and
//     comments, and the braces decide what belongs where. Methods are members of their class
//     ("Builder.where", the class's namespace as Package), every class, function and method is a
//     symbol of its own, and each relation keeps the name as written with the evidence the PHP
//     resolver reads (the file's namespace and `use` imports, parameter, property and local
//     types, trait uses).
//
// The Laravel and Symfony extractors run this one first and add their own findings after its
// results, so they share the path and name helpers declared here.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outline/extractor.h"
#include "outline/languages/phpext/natives.h"
#include "outline/resolve.h"
#include "util/line_index.h"
#include "util/regex.h"

namespace tarnwick::outline::phpext {

// One file read once by the PHP patterns, kept for the extractors built on this one so that
// they share its text, line index and findings instead of reading the file again.
struct FileAnalysis {
  FileAnalysis(const std::string& filePath, std::string_view content, bool scoped = false);

  const std::string path;  // "/"-separated
  const util::PreparedText text;
  const util::LineIndex lines;
  // The function declarations, in text order (group 1: the name); read by tokens, one per
  // named function or method, the match running from its first modifier to its "(".
  std::vector<util::Match> functions;
  FileExtraction found;                // the PHP symbols and relations
  const bool scoped;                   // read by tokens (the scoped mode)

  // The method or function whose body holds the byte offset, named as the file's relations name
  // it, or null. A body runs from its declaration (the start of its entry in `functions`): by
  // pattern to the next declaration, by tokens to its closing brace (the innermost wins). The
  // pointer lives as long as the analysis.
  const Symbol* enclosing(size_t offset) const;

 private:
  struct Body {
    size_t begin = 0, end = 0;  // [begin, end)
    Symbol symbol;
  };
  std::vector<Body> bodies_;  // ascending by begin
  void readPatterns();
  void readTokens();  // scoped.cpp
};

class Extractor : public OneCallExtractor {
 public:
  // Under ResolveMode::Scoped files are read by tokens, and a method that renders a Twig
  // template by a literal name also gets a "uses" relation to it (render.h); name matching keeps
  // the pattern answers alone. The Laravel and Symfony extractors built on this one follow its
  // mode.
  explicit Extractor(ResolveMode mode = ResolveMode::Name) : mode_(mode) {}
  ResolveMode mode() const { return mode_; }
  // Whether files are read by tokens for the scoped mode.
  bool scoped() const { return mode_ == ResolveMode::Scoped; }
  util::Result<FileExtraction> Extract(const std::string& filePath, std::string_view content) const override;
  std::vector<std::string> FileExtensions() const override { return {"php"}; }
  std::string Language() const override { return "PHP"; }
  bool IsNative(std::string_view name) const override { return isNative(name); }

 private:
  ResolveMode mode_;
};

std::shared_ptr<Extractor> NewExtractor(ResolveMode mode = ResolveMode::Name);

// The part of a namespace-qualified name after its last backslash (the whole name without one).
std::string_view shortName(std::string_view name);

// Empty when every pattern compiled, else the first failing pattern's name and RE2's complaint.
std::string patternError();

}  // namespace tarnwick::outline::phpext
