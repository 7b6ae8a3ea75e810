#include "outline/languages/twigext/render_targets.h"

#include "outline/languages/twigext/shopware.h"
#include "outline/languages/twigext/symfony.h"
#include "util/text.h"

namespace tarnwick::outline::twigext {

namespace {

// The outermost "…/Resources/views" directory above a template and the path below it, as the
// Shopware roots walk finds them; none for a template outside every views directory.
bool viewsRootOf(const std::string& path, std::string& root, std::string& logical) {
  const std::vector<std::string> parts = util::splitString(path, "/");
  for (size_t i = 0; i + 2 < parts.size(); ++i) {
    if (parts[i] != "Resources" || parts[i + 1] != "views") continue;
    root.clear();
    for (size_t j = 0; j <= i + 1; ++j) root.append(j == 0 ? "" : "/").append(parts[j]);
    logical.clear();
    for (size_t j = i + 2; j < parts.size(); ++j) logical.append(j == i + 2 ? "" : "/").append(parts[j]);
    return true;
  }
  return false;
}

}  // namespace

RenderTargets::RenderTargets(std::string_view language, const std::vector<std::string>& paths) {
  const bool shopware = util::equalFold(language, "Shopware-Twig");
  model_.config = shopware ? &shopwareExtractorConfig() : &defaultExtractorConfig();
  templateRoot generic;
  generic.generic = true;
  generic.priority = 1000;
  for (const auto& path : paths) {
    if (model_.find(path) != nullptr) continue;
    std::string rootDir, logical;
    if (shopware && viewsRootOf(path, rootDir, logical)) {
      auto info = newTemplateInfo(path, logical, nullptr);
      templateRoot root;
      root.relPath = rootDir;
      root.namespace_ = shopwareNamespaceForViewsDir(rootDir);
      root.priority = shopwarePriorityForViewsDir(rootDir);
      info->provider = root;
      model_.indexTemplate(*model_.add(std::move(info)));
    } else {
      auto info = newTemplateInfo(path, path, nullptr);
      info->provider = generic;
      model_.add(std::move(info));
    }
  }
  if (model_.config->indexTemplates) model_.config->indexTemplates(model_);
}

std::vector<std::string> RenderTargets::resolve(const std::string& name) const {
  // A PHP file is no template: names are read from the project root, never relative to it.
  std::vector<std::string> out;
  for (auto& p : resolveTemplatePaths(&model_, "", name))
    if (model_.find(p) != nullptr) out.push_back(std::move(p));
  return out;
}

}  // namespace tarnwick::outline::twigext
