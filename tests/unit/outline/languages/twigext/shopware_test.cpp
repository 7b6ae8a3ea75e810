/*
 * Checks the Shopware flavour of Twig support: how a views directory maps to a namespace and
 * priority, how views roots are discovered and ordered, how references resolve across those roots,
 * and which relations the Shopware extractor emits. The last three tests each build a fresh
 * temporary project from shopwareFiles(). In that project a storefront root, a theme root and a
 * plugin root each hold a copy of the same logical template, so an @Storefront reference fans out
 * to every copy. Expected orders list roots by ascending priority number: plugin (100), then theme
 * (200), then storefront (300).
 */
#include "outline/languages/twigext/shopware.h"

#include <gtest/gtest.h>

#include "outline/languages/twigext/extractor.h"
#include "twig_fixture.h"
#include "util/text.h"

namespace tarnwick::outline::twigext {
namespace {

using testing::dumpRelations;
using testing::tempProject;

// Per the table, only vendor/shopware/storefront gets priority 300 and the capitalised namespace
// Storefront; other vendor paths get 200 and the rest 100. Otherwise the namespace is the
// directory before Resources, skipping a src there unless src is the first directory, so
// custom/plugins/P/src gives P while src alone gives src. Backslashes count as separators, and
// a/./b/../c normalises to a/c.
TEST(TwigShopware, NamespaceAndPriorityOfViewsDirectories) {
  struct Case {
    std::string rel, ns;
    int priority;
  } cases[] = {
      {"vendor/shopware/storefront/Resources/views", "Storefront", 300},
      {"Vendor/Shopware/Storefront/Resources/Views", "Storefront", 300},  // compared without regard to case
      {"vendor/shopware/administration/Resources/views", "administration", 200},
      {"vendor/example/theme/src/Resources/views", "theme", 200},
      {"custom/plugins/ExamplePlugin/src/Resources/views", "ExamplePlugin", 100},
      {"custom/apps/ExampleApp/Resources/views", "ExampleApp", 100},
      {"src/Resources/views", "src", 100},
      {"Resources/views", "", 100},
      {"custom\\plugins\\P\\src\\Resources\\views", "P", 100},
      {"a/./b/../c/Resources/views", "c", 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shopwareNamespaceForViewsDir(c.rel), c.ns) << c.rel;
    EXPECT_EQ(shopwarePriorityForViewsDir(c.rel), c.priority) << c.rel;
  }
  // A views root must end in Resources/views in that exact case; a trailing slash is allowed, but
  // a lowercase resources or a further subdirectory is not.
  EXPECT_TRUE(isResourcesViewsDir("/p/custom/Resources/views/"));
  EXPECT_FALSE(isResourcesViewsDir("/p/resources/views"));
  EXPECT_FALSE(isResourcesViewsDir("/p/Resources/views/x"));
}

// Each root ends in a slash so fixture paths and expected paths are plain concatenations.
const std::string storefront = "vendor/shopware/storefront/Resources/views/";
const std::string theme = "vendor/example/theme/src/Resources/views/";
const std::string plugin = "custom/plugins/ExamplePlugin/src/Resources/views/";

// The theme and plugin copies of the storefront index sw_extends the @Storefront name of their own
// logical path, which is why they extend themselves below. The node_modules and .git files hold an
// unclosed if that would fail to parse, and lower-case resources/views is no views root.
std::map<std::string, std::string> shopwareFiles() {
  return {
      {storefront + "storefront/base.html.twig", "{% block base_body %}{% endblock %}"},
      {storefront + "storefront/page/content/index.html.twig",
       "{% sw_extends '@Storefront/storefront/base.html.twig' %}{% block base_body %}{% endblock %}"},
      {theme + "storefront/page/content/index.html.twig",
       "{% sw_extends '@Storefront/storefront/page/content/index.html.twig' %}"},
      {plugin + "storefront/page/content/index.html.twig",
       "{% sw_extends '@Storefront/storefront/page/content/index.html.twig' %}\n"
       "{% block base_body %}{% sw_include '@ExamplePlugin/storefront/base.html.twig' %}{{ parent() }}{% endblock %}"},
      {plugin + "storefront/base.html.twig",
       "{% sw_extends '@Storefront/storefront/base.html.twig' %}{% block base_body %}{% endblock %}"},
      {plugin + "nested/Resources/views/x.html.twig", ""},
      {"resources/views/lower.html.twig", ""},
      {"node_modules/pkg/Resources/views/n.html.twig", "{% if %}"},
      {".git/Resources/views/g.html.twig", "{% if %}"},
      {"templates/other.html.twig", "{% sw_embed 'card.html.twig' %}{% endsw_embed %}{% sw_embed 'x' %}{% endembed %}"},
  };
}

// A Resources/views nested inside the storefront root is added; neither it, nor the plugin's
// nested one, nor the skipped directories becomes a root, and the project root comes last as the
// generic root.
TEST(TwigShopware, DiscoversViewsRootsInPriorityOrder) {
  tempProject p(shopwareFiles());
  p.write("vendor/shopware/storefront/Resources/views/storefront/Resources/views/deeper.twig", "");
  auto roots = discoverShopwareRoots(util::ProjectRoot(p.root()));
  ASSERT_TRUE(roots.ok()) << roots.error().message;
  std::string got;
  for (const auto& r : roots.value()) {
    // An empty relPath is the project root and prints as "."; its empty namespace leaves two
    // spaces, and BAD flags an absPath other than the root joined with relPath.
    got += (r.relPath.empty() ? "." : r.relPath) + " " + r.namespace_ + " " + std::to_string(r.priority) +
           (r.generic ? " generic" : "") + (r.absPath == p.root() + (r.relPath.empty() ? "" : "/" + r.relPath) ? "" : " BAD") +
           "\n";
  }
  EXPECT_EQ(got,
            "custom/plugins/ExamplePlugin/src/Resources/views ExamplePlugin 100\n"
            "vendor/example/theme/src/Resources/views theme 200\n"
            "vendor/shopware/storefront/Resources/views Storefront 300\n"
            ".  1000 generic\n");  // no namespace

  // An unreadable root is an error rather than an empty list.
  auto missing = discoverShopwareRoots(util::ProjectRoot(p.root() + "/nope"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "open " + p.root() + "/nope: no such file or directory");
}

TEST(TwigShopware, ResolvesReferencesAcrossViewsRoots) {
  tempProject p(shopwareFiles());
  auto model = parseProjectWithConfig(p.root(), shopwareExtractorConfig());
  ASSERT_TRUE(model.ok()) << model.error().message;
  std::vector<std::string> walked;
  // Templates come in root priority order and by path within a root, so the plugin's nested/ file
  // precedes its storefront/ files; the generic root's files come last.
  for (const auto& t : model->templates) walked.push_back(t->path);
  EXPECT_EQ(walked, (std::vector<std::string>{
                        plugin + "nested/Resources/views/x.html.twig",
                        plugin + "storefront/base.html.twig",
                        plugin + "storefront/page/content/index.html.twig",
                        theme + "storefront/page/content/index.html.twig",
                        storefront + "storefront/base.html.twig",
                        storefront + "storefront/page/content/index.html.twig",
                        "resources/views/lower.html.twig",
                        "templates/other.html.twig",
                    }));
  const std::string current = plugin + "storefront/page.html.twig";
  // Namespaces match without regard to case; blanks are trimmed and backslashes become slashes.
  // @Storefront yields every root's copy in priority order, or the path under the storefront root
  // when there is none. An unmatched other namespace, a bare namespace or an empty one comes back
  // unchanged.
  struct Case {
    std::string ref, want;
  } cases[] = {
      {"@Storefront/storefront/page/content/index.html.twig",
       plugin + "storefront/page/content/index.html.twig," + theme + "storefront/page/content/index.html.twig," +
           storefront + "storefront/page/content/index.html.twig"},
      {"@storefront/storefront/page/content/index.html.twig",
       plugin + "storefront/page/content/index.html.twig," + theme + "storefront/page/content/index.html.twig," +
           storefront + "storefront/page/content/index.html.twig"},
      {" @Storefront\\storefront\\base.html.twig ", plugin + "storefront/base.html.twig," + storefront + "storefront/base.html.twig"},
      {"@exampleplugin/storefront/base.html.twig", plugin + "storefront/base.html.twig"},
      {"@theme/storefront/page/content/index.html.twig", theme + "storefront/page/content/index.html.twig"},
      {"@Storefront/storefront/missing.html.twig", storefront + "storefront/missing.html.twig"},
      {"@ExamplePlugin/storefront/x.html.twig", "@ExamplePlugin/storefront/x.html.twig"},
      {"@Storefront", "@Storefront"},
      {"@/x.twig", "@/x.twig"},
      {"storefront/base.html.twig", "custom/storefront/base.html.twig"},
      {"  ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(util::joinStrings(resolveShopwareTemplateRefs(model.value(), current, c.ref), ","), c.want) << c.ref;
  }
}

TEST(TwigShopware, StorefrontFanOutAndTheSelfExtendingOverride) {
  tempProject p(shopwareFiles());
  auto r = NewShopwareExtractor()->ExtractProject(p.root());
  ASSERT_TRUE(r.ok()) << r.error().message;
  auto from = [&](const std::string& file) {
    std::vector<Relation> out;
    for (const auto& rel : r->relations)
      if (rel.From.File == file) out.push_back(rel);
    return dumpRelations(out);
  };
  const std::string pluginBase = plugin + "storefront/base.html.twig";
  const std::string storefrontBase = storefront + "storefront/base.html.twig";
  // The plugin base extends both copies of @Storefront/storefront/base.html.twig, its own among
  // them, while its block extends only itself.
  EXPECT_EQ(from(pluginBase),
            "template " + pluginBase + ":0 -extends-> template " + pluginBase + ":0\n" +
            "template " + pluginBase + ":0 -extends-> template " + storefrontBase + ":0\n" +
            "template " + pluginBase + ":0 -declares-> block base_body:1 file=" + pluginBase + "\n" +
            "block base_body:1 file=" + pluginBase + " -extends-> block base_body:1 file=" + pluginBase + "\n");
  const std::string pluginIndex = plugin + "storefront/page/content/index.html.twig";
  const std::string themeIndex = theme + "storefront/page/content/index.html.twig";
  const std::string storefrontIndex = storefront + "storefront/page/content/index.html.twig";
  // The plugin index extends all three copies; sw_include gives a uses edge and parent() a calls
  // edge from the block to itself.
  EXPECT_EQ(from(pluginIndex),
            "template " + pluginIndex + ":0 -extends-> template " + pluginIndex + ":0\n" +
            "template " + pluginIndex + ":0 -extends-> template " + themeIndex + ":0\n" +
            "template " + pluginIndex + ":0 -extends-> template " + storefrontIndex + ":0\n" +
            "template " + pluginIndex + ":0 -declares-> block base_body:2 file=" + pluginIndex + "\n" +
            "block base_body:2 file=" + pluginIndex + " -uses-> template " + pluginBase + ":0\n" +
            "block base_body:2 file=" + pluginIndex + " -calls-> block base_body:2 file=" + pluginIndex + "\n" +
            "block base_body:2 file=" + pluginIndex + " -extends-> block base_body:2 file=" + pluginIndex + "\n");
  // Plain sw_embed names resolve beside the embedding template, and endembed closes an sw_embed
  // just as endsw_embed does.
  EXPECT_EQ(from("templates/other.html.twig"),
            "template templates/other.html.twig:0 -uses-> template templates/card.html.twig:0\n"
            "template templates/other.html.twig:0 -uses-> template templates/x:0\n");
}

}  // namespace
}  // namespace tarnwick::outline::twigext
