/*
 * Parses Twig templates for a whole project or one file at a time and turns them into symbols and
 * relations. ExtractProject builds a project model from the scope with the configured options,
 * keeping its list of skipped files. The single-file methods parse the content alone and name the
 * template by its slash-form path. ExtractRelations places that template in a one-template model
 * rooted at its directory, so its parent can be found and its body analyzed. The two factories
 * differ only in language name and configuration.
 */
#include "outline/languages/twigext/extractor.h"

#include "outline/languages/twigext/relations.h"
#include "outline/languages/twigext/shopware.h"
#include "util/paths.h"

namespace tarnwick::outline::twigext {

util::Result<ProjectExtraction> Extractor::ExtractProject(const ProjectScope& scope) const {
  auto model = parseProjectWithConfig(scope, config_, &parsed_);
  if (!model.ok()) return model.error();
  ProjectExtraction out = symbolsAndRelations(model.value());
  out.skipped = std::move(model->skipped);
  return out;
}

util::Result<std::unique_ptr<templateInfo>> Extractor::singleTemplate(const std::string& filePath,
                                                                      std::string_view content) const {
  auto tree = parseTemplateWithOptions(content, config_.parser);
  if (!tree.ok()) return tree.error();
  // The same slash-form text serves as both the file path and the logical template name.
  std::string path = util::toSlash(filePath);
  std::string logical = path;
  auto info = newTemplateInfo(std::move(path), std::move(logical), std::move(tree.value()));
  collectTemplateSymbols(*info, info->root->children);
  return info;
}

util::Result<std::vector<Symbol>> Extractor::ExtractSymbols(const std::string& filePath, std::string_view content) const {
  auto info = singleTemplate(filePath, content);
  if (!info.ok()) return info.error();
  return std::move(info.value()->symbols);
}

util::Result<std::vector<Relation>> Extractor::ExtractRelations(const std::string& filePath,
                                                                std::string_view content) const {
  auto record = singleTemplate(filePath, content);
  if (!record.ok()) return record.error();
  projectModel model;
  model.rootDir = dirOf(record.value()->path);
  model.config = &config_;
  // The model takes ownership; tmpl refers into it and stays valid while the model lives.
  templateInfo& tmpl = *model.add(std::move(record.value()));
  tmpl.parent = findParentTemplate(&model, tmpl.path, tmpl.root->children);
  relationBuilder builder;
  analyzeTemplate(model, tmpl, builder);
  if (!tmpl.parent.empty()) {
    for (const auto& [name, block] : tmpl.blocks.entries()) {
      builder.add(block, Symbol{name, kinds::Block, tmpl.parent, 0, ""}, kinds::Extends);
    }
  }
  return builder.take();
}

std::shared_ptr<Extractor> NewExtractor() { return std::make_shared<Extractor>("Twig", defaultExtractorConfig()); }

std::shared_ptr<Extractor> NewShopwareExtractor() {
  return std::make_shared<Extractor>("Shopware-Twig", shopwareExtractorConfig());
}

}  // namespace tarnwick::outline::twigext
