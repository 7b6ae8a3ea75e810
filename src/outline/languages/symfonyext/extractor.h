#pragma once
// The Symfony extractor: everything the PHP extractor finds, followed by route and console
// command attributes and properties as symbols, and event-subscriber mappings and
// constructor-injected services as relations.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outline/extractor.h"
#include "outline/languages/phpext/extractor.h"
#include "outline/languages/phpext/natives.h"

namespace tarnwick::outline::symfonyext {

class Extractor : public OneCallExtractor {
 public:
  explicit Extractor(std::shared_ptr<const phpext::Extractor> php) : php(std::move(php)) {}

  util::Result<FileExtraction> Extract(const std::string& filePath, std::string_view content) const override;
  std::vector<std::string> FileExtensions() const override { return {"php"}; }
  std::string Language() const override { return "Symfony"; }
  bool IsNative(std::string_view name) const override { return phpext::isNative(name); }

 private:
  std::shared_ptr<const phpext::Extractor> php;
};

// A Symfony extractor holding a PHP extractor of its own.
// `mode` as the PHP extractor takes it.
std::shared_ptr<Extractor> NewExtractor(ResolveMode mode = ResolveMode::Name);

// Empty when every pattern compiled, else the first failing pattern's name and RE2's complaint.
std::string patternError();

}  // namespace tarnwick::outline::symfonyext
