#pragma once
// Next.js application files (.jsx, .tsx, .js, .ts) by pattern matching: directives, the
// exports Next.js calls by name, route handlers, page and arrow components, other functions and
// classes as symbols; imports, and the capitalised elements each declared function renders and
// the hooks it calls.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outline/extractor.h"

namespace tarnwick::outline::nextjsext {

class Extractor : public OneCallExtractor {
 public:
  util::Result<FileExtraction> Extract(const std::string& filePath, std::string_view content) const override;
  // The pattern records, read again by bodies and class members (outline/languages/script_scoped.h).
  util::Result<FileExtraction> ExtractScoped(const std::string& filePath, std::string_view content) const override;
  std::vector<std::string> FileExtensions() const override;
  std::string Language() const override;
};

std::shared_ptr<Extractor> NewExtractor();

// Empty when every pattern compiled, else the first pattern's name and RE2's complaint.
std::string patternError();

}  // namespace tarnwick::outline::nextjsext
