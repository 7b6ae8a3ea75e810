/*
 * Supplies the Shopware dialect: tag aliases for the sw_-prefixed tags, every Resources/views
 * directory as a namespaced and ranked template root, and resolution of "@Namespace/…" references.
 * discoverShopwareRoots walks directories only and stops descending at each views directory it
 * records. resolveShopwareTemplateRefs reads project.logicalTemplates and namespaceMatches to turn
 * a reference into template paths. shopwareExtractorConfig bundles the aliases, the root discovery
 * and the resolver into one configuration.
 */
#include "outline/languages/twigext/shopware.h"

#include <algorithm>
#include <map>

#include "util/paths.h"
#include "util/text.h"
#include "util/walk.h"

namespace tarnwick::outline::twigext {

namespace {

// Compared case-insensitively against cleaned paths, both to name the Storefront namespace and to
// rank its root.
constexpr std::string_view storefrontViews = "vendor/shopware/storefront/Resources/views";

}  // namespace

// Built once; every call returns the same table, which the parser uses to rename a tag before
// dispatch, so "{% sw_extends %}" is handled as "extends".
const parserOptions& shopwareParserOptions() {
  static const parserOptions options{{
      {"sw_extends", "extends"},
      {"sw_include", "include"},
      {"sw_embed", "embed"},
      {"endsw_embed", "endembed"},
      {"sw_use", "use"},
      {"sw_import", "import"},
      {"sw_from", "from"},
  }};
  return options;
}

// Callers put a "/" in front of a relative path so that a top-level "Resources/views" matches too.
bool isResourcesViewsDir(std::string_view path) { return cleanSlashPath(path).ends_with("/Resources/views"); }

// Example: "custom/plugins/SwagFoo/src/Resources/views" gives "SwagFoo" because a "src" just
// before "Resources" is skipped, and "vendor/acme/theme/Resources/views" gives "theme"; a path
// with no "Resources" segment, or starting with it, gives "".
std::string shopwareNamespaceForViewsDir(std::string_view relPath) {
  const std::string clean = cleanSlashPath(relPath);
  if (util::equalFold(clean, storefrontViews)) return "Storefront";
  const std::vector<std::string> parts = util::splitString(clean, "/");
  if (parts.size() < 2) return "";
  auto it = std::find(parts.begin(), parts.end(), "Resources");
  if (it == parts.end() || it == parts.begin()) return "";
  const size_t at = static_cast<size_t>(it - parts.begin()) - 1;
  if (parts[at] == "src" && at > 0) return parts[at - 1];
  return parts[at];
}

// Lower numbers sort first in discoverShopwareRoots: project views 100, vendor 200, the Storefront
// root 300, and the generic root appended there 1000.
int shopwarePriorityForViewsDir(std::string_view relPath) {
  const std::string clean = cleanSlashPath(relPath);
  if (util::equalFold(clean, storefrontViews)) return 300;
  if (clean.starts_with("vendor/")) return 200;
  return 100;
}

util::Result<std::vector<templateRoot>> discoverShopwareRoots(const util::ProjectRoot& project) {
  const std::string& rootDir = project.dir();
  std::map<std::string, templateRoot> byRel;
  util::WalkRules rules;
  // No file is ever collected; the walk is run only for its enter callback.
  rules.want = [](const util::WalkEntry&) { return false; };  // directories only
  rules.enter = [&](const util::WalkEntry& e) {
    // A starting directory named exactly "." is entered, as the template walk does.
    if (e.name != "." && ((!e.name.empty() && e.name[0] == '.') || e.name == "node_modules" || e.name == "dist")) {
      return false;
    }
    if (e.rel == "." || !isResourcesViewsDir("/" + e.rel)) return true;
    const std::string relSlash = util::toSlash(e.rel);
    templateRoot root = newTemplateRoot(rootDir, util::joinPath(rootDir, e.rel), shopwareNamespaceForViewsDir(relSlash),
                                        shopwarePriorityForViewsDir(relSlash), false);
    // Two entries with the same relPath keep the one with the lower priority.
    auto it = byRel.find(root.relPath);
    if (it == byRel.end()) {
      byRel.emplace(root.relPath, std::move(root));
    } else if (root.priority < it->second.priority) {
      it->second = std::move(root);
    }
    // A views directory is recorded but not entered, so a views directory nested inside another is
    // never a root of its own.
    return false;
  };
  // Only the walk's error is used; the roots come from byRel, filled by the callback.
  auto listing = util::walkFiles(project, ".", rules);
  if (!listing.ok()) return listing.error();
  std::vector<templateRoot> roots;
  for (auto& [rel, root] : byRel) roots.push_back(std::move(root));
  std::stable_sort(roots.begin(), roots.end(), [](const templateRoot& a, const templateRoot& b) {
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.relPath < b.relPath;
  });
  // The project directory itself always comes last, as the generic root with no namespace.
  roots.push_back(newTemplateRoot(rootDir, rootDir, "", 1000, true));
  return roots;
}

// Example: " @Storefront/page/../base.html.twig " gives {"Storefront", "base.html.twig"}; no "@",
// no slash, an empty name or nothing after the slash gives none.
std::optional<shopwareReference> parseShopwareReference(std::string_view ref) {
  ref = util::trimSpace(ref);
  if (!ref.starts_with("@")) return std::nullopt;
  ref.remove_prefix(1);
  const size_t slash = ref.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == ref.size()) return std::nullopt;
  return shopwareReference{std::string(ref.substr(0, slash)), util::cleanPath(ref.substr(slash + 1))};
}

// For Storefront this is a real path below the Storefront views root; for any other namespace it
// is the "@Namespace/path" reference text again.
std::string shopwareReferenceFallback(std::string_view namespace_, std::string_view logicalPath) {
  if (util::equalFold(namespace_, "Storefront")) return util::joinPath(storefrontViews, logicalPath);
  std::string ref = "@";
  ref.append(namespace_).append(1, '/').append(logicalPath);
  return ref;
}

std::vector<std::string> resolveShopwareTemplateRefs(const projectModel& project, const std::string& currentFile,
                                                     const std::string& refIn) {
  const std::string ref = util::toSlash(util::trimSpace(refIn));
  if (ref.empty()) return {};
  // A name without "@" is resolved against the current file by resolveTemplate, giving at most one
  // path.
  if (ref[0] != '@') {
    std::string path = resolveTemplate(currentFile, ref);
    if (path.empty()) return {};
    return {std::move(path)};
  }
  auto parsed = parseShopwareReference(ref);
  if (!parsed) return {ref};
  // Storefront stands for the logical path in every root: first the lower-cased logicalTemplates
  // entry, then namespaceMatches, then the fallback path, so this branch never returns an empty
  // list.
  if (util::equalFold(parsed->namespace_, "Storefront")) {
    std::vector<std::string> matches;
    if (auto it = project.logicalTemplates.find(util::toLower(parsed->logicalPath)); it != project.logicalTemplates.end()) {
      matches = appendUniqueStrings({}, it->second);
    }
    if (matches.empty()) matches = project.namespaceMatches(parsed->namespace_, parsed->logicalPath);
    if (matches.empty()) matches.push_back(shopwareReferenceFallback(parsed->namespace_, parsed->logicalPath));
    return matches;
  }
  auto matches = project.namespaceMatches(parsed->namespace_, parsed->logicalPath);
  // A namespace with no match keeps the reference text as its single result.
  if (matches.empty()) return {ref};
  return matches;
}

const extractorConfig& shopwareExtractorConfig() {
  static const extractorConfig config{shopwareParserOptions(), discoverShopwareRoots, resolveShopwareTemplateRefs,
                                      nullptr};
  return config;
}

}  // namespace tarnwick::outline::twigext
