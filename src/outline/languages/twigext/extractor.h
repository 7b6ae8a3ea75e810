#pragma once
// The Twig extractor: the outline engine's entry into the Twig analysis. One type serves two
// languages, told apart by configuration: "Twig" (plain roots and references) and
// "Shopware-Twig" (Shopware tag names, views roots and Storefront references). Whole-project
// requests go through the project model; single-file requests see one template alone, and every
// target outside it is a synthesized symbol.
#include <memory>
#include <string>
#include <vector>

#include "outline/extractor.h"
#include "outline/languages/twigext/project.h"

namespace tarnwick::outline::twigext {

class Extractor final : public ProjectSymbolExtractor {
 public:
  Extractor(std::string language, const extractorConfig& config) : language_(std::move(language)), config_(config) {}

  util::Result<std::vector<Relation>> ExtractRelations(const std::string& filePath,
                                                       std::string_view content) const override;
  util::Result<std::vector<Symbol>> ExtractSymbols(const std::string& filePath, std::string_view content) const override;
  std::vector<std::string> FileExtensions() const override { return {"twig"}; }
  std::string Language() const override { return language_; }
  util::Result<ProjectExtraction> ExtractProject(const ProjectScope& scope) const override;

 private:
  // The one-template record of a single-file request.
  util::Result<std::unique_ptr<templateInfo>> singleTemplate(const std::string& filePath, std::string_view content) const;

  std::string language_;
  const extractorConfig& config_;  // one of the two static configurations
  mutable templateCache parsed_;   // the project's templates as parsed, kept between queries
};

// "Twig": no tag aliases, the project as the one template root, path-based references.
std::shared_ptr<Extractor> NewExtractor();
// "Shopware-Twig": Shopware tag aliases, views roots and Storefront references.
std::shared_ptr<Extractor> NewShopwareExtractor();

}  // namespace tarnwick::outline::twigext
