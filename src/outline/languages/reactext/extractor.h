#pragma once
// React component files (.jsx, .tsx) by pattern matching: function, arrow and class components
// and custom hooks as symbols; imports, the classes that class components extend, and the
// capitalised elements each function or arrow component renders and the hooks it calls.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outline/extractor.h"
#include "outline/languages/script_natives.h"
#include "outline/resolve.h"

namespace tarnwick::outline::reactext {

class Extractor : public OneCallExtractor {
 public:
  // Under ResolveMode::Scoped arrow components are also read the way arrow_components.h tells
  // (headers over several lines, return types, generic parameters, memo and forwardRef
  // wrappers); under name matching only by the line pattern. Scoped, the pattern records are then read again
  // by bodies and class members (outline/languages/script_scoped.h).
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

}  // namespace tarnwick::outline::reactext
