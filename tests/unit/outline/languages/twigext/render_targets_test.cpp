#include "outline/languages/twigext/render_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick::outline::twigext {
namespace {

using Paths = std::vector<std::string>;

struct Case {
  const char* name;  // as a controller writes it
  Paths want;
};

void check(const RenderTargets& targets, const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(targets.resolve(c.name), c.want) << c.name;
}

// Twig's rules: a plain name is read from the project root, else below `templates/`; a bundle
// name finds the bundle's views; a PHP file is no template, so nothing is relative to it.
TEST(RenderTargets, TwigRules) {
  const RenderTargets targets("Twig", {"templates/blog/index.html.twig", "base.html.twig",
                                       "src/AdminBundle/Resources/views/user/list.html.twig",
                                       "templates/templates/x.html.twig"});
  check(targets, {
                     {"blog/index.html.twig", {"templates/blog/index.html.twig"}},
                     {"base.html.twig", {"base.html.twig"}},
                     {"templates/x.html.twig", {"templates/templates/x.html.twig"}},
                     {"@Admin/user/list.html.twig", {"src/AdminBundle/Resources/views/user/list.html.twig"}},
                     {"@!Admin/user/list.html.twig", {"src/AdminBundle/Resources/views/user/list.html.twig"}},
                     {"./blog/index.html.twig", {}},
                     {"missing.html.twig", {}},
                     {"@Other/user/list.html.twig", {}},
                     {"user/list.html.twig", {}},
                 });
}

// Shopware-Twig's rules: a Storefront name stands for every template of that logical path in
// any views root, in the order the walk found them; another namespace for its own root's.
TEST(RenderTargets, ShopwareRules) {
  const std::string core = "vendor/shopware/storefront/Resources/views/storefront/page/content/index.html.twig";
  const std::string plugin = "custom/plugins/AcmeTheme/src/Resources/views/storefront/page/content/index.html.twig";
  const RenderTargets targets("shopware-twig", {plugin, core, "templates/mail.html.twig"});
  check(targets, {
                     {"@Storefront/storefront/page/content/index.html.twig", {plugin, core}},
                     {"@AcmeTheme/storefront/page/content/index.html.twig", {plugin}},
                     {"@Storefront/storefront/page/missing.html.twig", {}},
                     {"templates/mail.html.twig", {"templates/mail.html.twig"}},
                     {"storefront/page/content/index.html.twig", {}},
                 });
}

}  // namespace
}  // namespace tarnwick::outline::twigext
