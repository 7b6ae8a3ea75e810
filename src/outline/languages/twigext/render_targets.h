#pragma once
// Template names written in PHP code (a controller's `render('blog/index.html.twig')`), resolved
// with the reference rules of a Twig dialect over the templates an index holds: Twig's
// (bundles' `@Name/…`, the top-level `templates/` directory, path-based names) or
// Shopware-Twig's (views roots, a Storefront name standing for every template with that logical
// path). The templates are known by their project-relative paths alone; their roots are read off
// those paths as the project walk sets them.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outline/languages/twigext/project.h"

namespace tarnwick::outline::twigext {

class RenderTargets {
 public:
  // `language`: the Twig extractor's language ("Twig" or "Shopware-Twig", any case); `paths`:
  // every template of the index, in the order the project walk found them.
  RenderTargets(std::string_view language, const std::vector<std::string>& paths);

  // The project-relative paths of the templates a name rendered from PHP stands for; only
  // templates the index holds.
  std::vector<std::string> resolve(const std::string& name) const;

 private:
  projectModel model_;
};

}  // namespace tarnwick::outline::twigext
