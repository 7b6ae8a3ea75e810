#pragma once
// TypeScript (.ts) by pattern matching: declared functions, functions bound to variables,
// classes, interfaces, type aliases, enums and variables as symbols; imports, class
// inheritance, interface implementation and the calls made by declared functions as relations.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outline/extractor.h"
#include "outline/languages/script_natives.h"
#include "outline/resolve.h"

namespace tarnwick::outline::tsext {

class Extractor : public OneCallExtractor {
 public:
  // Under ResolveMode::Scoped the pattern records are read again by bodies and class members
  // (outline/languages/script_scoped.h).
  explicit Extractor(ResolveMode mode = ResolveMode::Name) : mode_(mode) {}
  util::Result<FileExtraction> Extract(const std::string& filePath, std::string_view content) const override;
  std::vector<std::string> FileExtensions() const override;
  std::string Language() const override;
  bool IsNative(std::string_view name) const override { return scriptcommon::isNative(name); }

 private:
  ResolveMode mode_;
};

std::shared_ptr<Extractor> NewExtractor(ResolveMode mode = ResolveMode::Name);

// Empty when every pattern compiled, else the first pattern's name and RE2's complaint.
std::string patternError();

}  // namespace tarnwick::outline::tsext
