/*
 * Tests Symfony-style template resolution. bundleTemplate splits a path inside a bundle's views
 * directory into a namespace and a logical path. resolveSymfonyTemplateRefs resolves references
 * against a project parsed with the default configuration. Whole-project extraction by the Twig
 * and Shopware extractors is then compared on the same files from symfonyFiles().
 */
#include "outline/languages/twigext/symfony.h"

#include <gtest/gtest.h>

#include "outline/languages/twigext/extractor.h"
#include "twig_fixture.h"
#include "util/text.h"

namespace tarnwick::outline::twigext {
namespace {

using testing::tempProject;

// A bundle is the first path component ending in Bundle with a non-empty stem, followed by
// Resources/views in that exact case and at least one more component. The stem is the namespace
// and the rest is the logical path, so a BarBundle further down stays in the logical path.
// Foobundle, a bare Bundle and the Bridge path give none.
TEST(TwigSymfony, BundleTemplatePaths) {
  struct Case {
    const char* path;
    const char* want;  // "namespace|logical path", or "" for none
  } cases[] = {
      {"Symfony/Bundle/WebProfilerBundle/Resources/views/Profiler/layout.html.twig", "WebProfiler|Profiler/layout.html.twig"},
      {"FooBundle/Resources/views/a.twig", "Foo|a.twig"},
      {"src/App/FooBundle/Resources/views/BarBundle/Resources/views/x.twig", "Foo|BarBundle/Resources/views/x.twig"},
      {"Bundle/Resources/views/x.twig", ""},
      {"FooBundle/resources/views/x.twig", ""},
      {"FooBundle/Resources/views", ""},
      {"Foobundle/Resources/views/x.twig", ""},
      {"Symfony/Bridge/Twig/Resources/views/Form/form_div_layout.html.twig", ""},
      {"templates/base.html.twig", ""},
  };
  for (const auto& c : cases) {
    auto b = bundleTemplate(c.path);
    // An absent result prints as the empty string that the table uses for none.
    EXPECT_EQ(b ? b->namespace_ + "|" + b->logicalPath : "", c.want) << c.path;
  }
}

const std::string profiler = "Symfony/Bundle/WebProfilerBundle/Resources/views/";
const std::string blog = "src/Acme/BlogBundle/Resources/views/";

// Besides the two bundle roots, there is a second WebProfiler layout under x/copy and a FooBundle
// under vendor. The cases below resolve @WebProfiler only to the first layout and leave @Foo as
// written.
std::map<std::string, std::string> symfonyFiles() {
  return {
      {profiler + "Profiler/layout.html.twig", "{% block body %}{% endblock %}"},
      {profiler + "Collector/time.html.twig",
       "{% extends '@WebProfiler/Profiler/layout.html.twig' %}{% block body %}{% endblock %}"},
      {"Symfony/Bridge/Twig/Resources/views/Form/form_div_layout.html.twig", "{% block form_row %}{% endblock %}"},
      {blog + "post.html.twig", "{% extends 'base.html.twig' %}"},
      {"templates/base.html.twig", ""},
      {"templates/pages/home.html.twig", "{% extends 'base.html.twig' %}"},
      {"views/base.html.twig", ""},
      {"views/a.html.twig", "{% extends 'base.html.twig' %}"},
      {"vendor/acme/FooBundle/Resources/views/v.html.twig", ""},
      {"x/copy/" + profiler + "Profiler/layout.html.twig", ""},
  };
}

TEST(TwigSymfony, ResolvesBundleNamespacesAndTheTemplatesDirectory) {
  tempProject p(symfonyFiles());
  auto model = parseProjectWithConfig(p.root(), defaultExtractorConfig());
  ASSERT_TRUE(model.ok()) << model.error().message;
  // Namespaces match case-insensitively after trimming, with backslashes as separators; an @!
  // prefix and .. segments are normalised away, and the namespace is the stem without Bundle.
  // Relative paths start from the current template's directory: ../../../ from
  // src/Acme/BlogBundle/Resources/views climbs to src/Acme, giving
  // src/Acme/templates/base.html.twig. From views/a.html.twig a plain base name finds its sibling
  // rather than templates/.
  struct Case {
    std::string current, ref, want;
  } cases[] = {
      {blog + "post.html.twig", "@WebProfiler/Profiler/layout.html.twig", profiler + "Profiler/layout.html.twig"},
      {blog + "post.html.twig", " @webprofiler\\profiler\\LAYOUT.html.twig ", profiler + "Profiler/layout.html.twig"},
      {blog + "post.html.twig", "@!WebProfiler/Profiler/../Profiler/layout.html.twig", profiler + "Profiler/layout.html.twig"},
      // Matching nothing: unchanged, as a reference the project does not have.
      {blog + "post.html.twig", "@WebProfiler/Profiler/missing.html.twig", "@WebProfiler/Profiler/missing.html.twig"},
      {blog + "post.html.twig", "@Foo/v.html.twig", "@Foo/v.html.twig"},
      {blog + "post.html.twig", "@WebProfilerBundle/Profiler/layout.html.twig", "@WebProfilerBundle/Profiler/layout.html.twig"},
      {blog + "post.html.twig", "@WebProfiler", "@WebProfiler"},
      // Plain names: the templates directory when the path rules find nothing there.
      {blog + "post.html.twig", "base.html.twig", "templates/base.html.twig"},
      {blog + "post.html.twig", "pages/home.html.twig", "templates/pages/home.html.twig"},
      {blog + "post.html.twig", "missing.html.twig", "src/missing.html.twig"},
      {blog + "post.html.twig", "./base.html.twig", blog + "base.html.twig"},
      {blog + "post.html.twig", "../../../templates/base.html.twig", "src/Acme/templates/base.html.twig"},
      {"templates/pages/home.html.twig", "base.html.twig", "templates/base.html.twig"},
      {"views/a.html.twig", "base.html.twig", "views/base.html.twig"},
      {"views/a.html.twig", "  ", ""},
  };
  // Each reference yields a list, joined with commas so that it compares as one string.
  for (const auto& c : cases) {
    EXPECT_EQ(util::joinStrings(resolveSymfonyTemplateRefs(model.value(), c.current, c.ref), ","), c.want) << c.ref;
  }
}

// The templates' own "extends" relations in a whole-project request.
std::string templateParents(const ProjectExtraction& r) {
  std::string out;
  // Keeps only template-to-template extends edges, one line each in emitted order.
  for (const auto& rel : r.relations)
    if (rel.Kind == "extends" && rel.From.Kind == "template") out += rel.From.Name + " -> " + rel.To.Name + "\n";
  return out;
}

// Both extractors read the same files; only the resolved parents differ between them.
TEST(TwigSymfony, TemplatesExtendAcrossBundlesInTheTwigModeOnly) {
  tempProject p(symfonyFiles());
  auto twig = NewExtractor()->ExtractProject(p.root());
  ASSERT_TRUE(twig.ok()) << twig.error().message;
  EXPECT_EQ(templateParents(twig.value()),
            profiler + "Collector/time.html.twig -> " + profiler + "Profiler/layout.html.twig\n" +  //
                blog + "post.html.twig -> templates/base.html.twig\n"
                "templates/pages/home.html.twig -> templates/base.html.twig\n"
                "views/a.html.twig -> views/base.html.twig\n");
  // The block of the extending template extends the block of the bundle's layout.
  bool blockExtends = false;
  // This is checked apart from templateParents because that helper keeps template sources only.
  for (const auto& rel : twig->relations)
    blockExtends |= rel.Kind == "extends" && rel.From.Kind == "block" && rel.To.File == profiler + "Profiler/layout.html.twig";
  EXPECT_TRUE(blockExtends);

  // Shopware's resolution is its own: its namespaces are the directories before Resources.
  auto shopware = NewShopwareExtractor()->ExtractProject(p.root());
  ASSERT_TRUE(shopware.ok()) << shopware.error().message;
  EXPECT_EQ(templateParents(shopware.value()),
            profiler + "Collector/time.html.twig -> @WebProfiler/Profiler/layout.html.twig\n" +  //
                blog + "post.html.twig -> src/base.html.twig\n" +
                "templates/pages/home.html.twig -> templates/base.html.twig\n"
                "views/a.html.twig -> views/base.html.twig\n");
}

}  // namespace
}  // namespace tarnwick::outline::twigext
