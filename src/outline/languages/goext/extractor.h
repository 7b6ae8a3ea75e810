#pragma once
// The Go extractor: parses each file with the Go parser of this module and reports functions, methods, types and
// package-level values as symbols, and imports, struct embedding, calls, reads and writes of
// package-level values and type references as relations. No configuration, no state.
#include <memory>

#include "outline/extractor.h"

namespace tarnwick::outline::goext {

class Extractor : public SymbolExtractor {
 public:
  // One parse for both lists.
  util::Result<FileExtraction> Extract(const std::string& filePath, std::string_view content) const override;
  util::Result<std::vector<Relation>> ExtractRelations(const std::string& filePath,
                                                       std::string_view content) const override;
  util::Result<std::vector<Symbol>> ExtractSymbols(const std::string& filePath,
                                                   std::string_view content) const override;
  std::vector<std::string> FileExtensions() const override { return {"go"}; }
  std::string Language() const override { return "Go"; }
  bool IsNative(std::string_view name) const override { return isGoBuiltin(name); }
  // Go tells its built-ins apart by case: the Len and Close methods the index files under "len"
  // and "close" hide none of them.
  bool ProjectCanShadowNatives() const override { return false; }
};

std::shared_ptr<Extractor> NewExtractor();

}  // namespace tarnwick::outline::goext
