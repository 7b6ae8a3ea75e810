#pragma once
// The fallback extractor for files no language extractor claims: three patterns find
// function-like definitions, assignments and call sites, line by line.
#include <re2/re2.h>

#include <memory>

#include "outline/extractor.h"

namespace tarnwick::outline::generic {

class Extractor : public OneCallExtractor {
 public:
  util::Result<FileExtraction> Extract(const std::string& filePath, std::string_view content) const override;
  std::vector<std::string> FileExtensions() const override { return {}; }
  std::string Language() const override { return "Generic"; }
};

std::unique_ptr<Extractor> NewExtractor();

// The compiled patterns, for tests.
const RE2& reFuncDef();
const RE2& reVarAssign();
const RE2& reFuncCall();

}  // namespace tarnwick::outline::generic
