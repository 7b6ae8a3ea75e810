/*
 * Reads Symfony bundle namespaces off template paths and resolves references with them.
 * indexBundleTemplates files each "<Name>Bundle/Resources/views" template in namespaceTemplates,
 * which namespaceMatches then serves to resolveSymfonyTemplateRefs. Plain names go through the
 * default path rules first and then the top-level templates directory.
 */
#include "outline/languages/twigext/symfony.h"

#include "outline/languages/twigext/shopware.h"
#include "util/paths.h"
#include "util/text.h"

namespace tarnwick::outline::twigext {

namespace {

constexpr std::string_view bundleSuffix = "Bundle";
constexpr std::string_view appTemplates = "templates/";

}  // namespace

std::optional<bundleTemplatePath> bundleTemplate(std::string_view path) {
  const std::vector<std::string> parts = util::splitString(path, "/");
  // i + 3 < size demands at least one segment below views; e.g.
  // "src/BlogBundle/Resources/views/post/show.html.twig" gives {"Blog", "post/show.html.twig"}.
  for (size_t i = 0; i + 3 < parts.size(); ++i) {
    const std::string& dir = parts[i];
    // A directory named just "Bundle" leaves no name and is passed over.
    if (dir.size() <= bundleSuffix.size() || !dir.ends_with(bundleSuffix)) continue;
    if (parts[i + 1] != "Resources" || parts[i + 2] != "views") continue;
    std::string logical = parts[i + 3];
    for (size_t j = i + 4; j < parts.size(); ++j) logical.append(1, '/').append(parts[j]);
    return bundleTemplatePath{dir.substr(0, dir.size() - bundleSuffix.size()), std::move(logical)};
  }
  return std::nullopt;
}

void indexBundleTemplates(projectModel& model) {
  for (const auto& t : model.templates) {
    auto bundle = bundleTemplate(t->path);
    if (!bundle) continue;
    auto& list = model.namespaceTemplates[util::toLower(bundle->namespace_)][util::toLower(bundle->logicalPath)];
    // Both keys are lower-cased, and a path is listed at most once per key.
    list = appendUniqueStrings(std::move(list), {t->path});
  }
}

std::vector<std::string> resolveSymfonyTemplateRefs(const projectModel& project, const std::string& currentFile,
                                                    const std::string& refIn) {
  std::string ref = util::toSlash(util::trimSpace(refIn));
  if (ref.starts_with("@")) {
    // "@!Name/…" names the bundle's own template, past any override: with no overrides
    // known, the same template as "@Name/…".
    std::string named = ref;
    if (named.starts_with("@!")) named.erase(1, 1);
    if (auto parsed = parseShopwareReference(named)) {
      // Like Twig's loader, the first template found wins: here the first in walk order.
      auto matches = project.namespaceMatches(parsed->namespace_, parsed->logicalPath);
      if (!matches.empty()) return {matches.front()};
    }
    // Falls back with the original text, "!" included.
    return resolveDefaultTemplateRefs(project, currentFile, refIn);
  }
  auto byPath = resolveDefaultTemplateRefs(project, currentFile, refIn);
  // The path rules' answer stands when the project holds its first path or when they give nothing.
  if (byPath.empty() || project.find(byPath.front()) != nullptr) return byPath;
  if (!ref.starts_with("./") && !ref.starts_with("../") && !ref.starts_with("/")) {
    const std::string app = util::cleanPath(std::string(appTemplates) + ref);
    // The prefix check rejects names that climb out with "..": "a/../../x" cleans to "x", which is
    // not below templates/.
    if (app.starts_with(appTemplates) && project.find(app) != nullptr) return {app};
  }
  return byPath;
}

}  // namespace tarnwick::outline::twigext
