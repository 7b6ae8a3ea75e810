#pragma once
// The Shopware dialect of the Twig analysis: its tag names ("sw_extends" …), its template roots
// (every "Resources/views" directory, namespaced and ranked), and its reference resolution, in
// which a Storefront reference stands for every template with that logical path in any views root.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outline/languages/twigext/project.h"

namespace tarnwick::outline::twigext {

// The seven tag aliases.
const parserOptions& shopwareParserOptions();

util::Result<std::vector<templateRoot>> discoverShopwareRoots(const util::ProjectRoot& project);
bool isResourcesViewsDir(std::string_view path);
std::string shopwareNamespaceForViewsDir(std::string_view relPath);
int shopwarePriorityForViewsDir(std::string_view relPath);

std::vector<std::string> resolveShopwareTemplateRefs(const projectModel& project, const std::string& currentFile,
                                                     const std::string& ref);

struct shopwareReference {
  std::string namespace_;
  std::string logicalPath;  // cleaned
};
std::optional<shopwareReference> parseShopwareReference(std::string_view ref);
std::string shopwareReferenceFallback(std::string_view namespace_, std::string_view logicalPath);

const extractorConfig& shopwareExtractorConfig();

}  // namespace tarnwick::outline::twigext
