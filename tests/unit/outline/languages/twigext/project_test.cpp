/*
 * Tests the Twig project layer. resolveTemplate turns a reference into a project path, and
 * parseProjectWithConfig walks a root into a projectModel of parsed templates plus skipped files.
 * Discovered roots feed logical and namespace indexes, and templateRefsFromExpr collects the
 * string literals an expression may name. The last test checks that an extractor kept across
 * edits, additions, failures and deletions answers ExtractProject exactly as a new one does. Files
 * live in temporary trees built by tempProject.
 */
#include "outline/languages/twigext/project.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>

#include "outline/languages/twigext/extractor.h"
#include "twig_fixture.h"
#include "util/text.h"

namespace tarnwick::outline::twigext {
namespace {

using testing::tempProject;

// Plain references resolve against the first directory of the current path. From
// templates/pages/home.html.twig, base.html.twig becomes templates/base.html.twig, and from the
// plugin path, storefront/base.html.twig becomes custom/storefront/base.html.twig. References
// starting with "./" or "../" start from the current file's directory, and a leading "/" is
// dropped. "@" references stay as written, spaces are trimmed, backslashes become slashes, "//"
// and ".." are cleaned, and an empty reference gives an empty result.
TEST(TwigProject, ResolveTemplateTable) {
  struct Case {
    std::string current, ref, want;
  } cases[] = {
      {"templates/pages/home.html.twig", "base.html.twig", "templates/base.html.twig"},
      {"templates/pages/home.html.twig", "layout/base.html.twig", "templates/layout/base.html.twig"},
      {"templates/pages/home.html.twig", "templates/layout/base.html.twig", "templates/layout/base.html.twig"},
      {"templates/pages/home.html.twig", "./card.html.twig", "templates/pages/card.html.twig"},
      {"templates/pages/home.html.twig", "../base.html.twig", "templates/base.html.twig"},
      {"templates/pages/home.html.twig", "/shared/x.html.twig", "shared/x.html.twig"},
      {"templates/pages/home.html.twig", "@App/x.html.twig", "@App/x.html.twig"},
      {"templates/pages/home.html.twig", " layout\\base.html.twig ", "templates/layout/base.html.twig"},
      {"templates/pages/home.html.twig", "a//b/../c.html.twig", "templates/a/c.html.twig"},
      {"templates/pages/home.html.twig", "", ""},
      {"templates\\pages\\home.html.twig", "./card.html.twig", "templates/pages/card.html.twig"},
      {"home.html.twig", "base.html.twig", "base.html.twig"},
      {"home.html.twig", "./x/../card.html.twig", "card.html.twig"},
      {"/abs.html.twig", "base.html.twig", "base.html.twig"},
      {"custom/plugins/ExamplePlugin/src/Resources/views/storefront/page.html.twig", "storefront/base.html.twig",
       "custom/storefront/base.html.twig"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveTemplate(c.current, c.ref), c.want) << c.current << " " << c.ref;
}

TEST(TwigProject, AppendUniqueStrings) {
  // The first list is kept as it is. Each new non-empty string not seen yet is then appended in
  // order, so the duplicates of b, c and a and the empty string are dropped.
  EXPECT_EQ(appendUniqueStrings({"a", "b"}, {"b", "", "c", "c", "a", "d"}), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// Lists each template's path, followed by " <- parent" when the model recorded a parent.
std::vector<std::string> templatePaths(const projectModel& m) {
  std::vector<std::string> out;
  for (const auto& t : m.templates) out.push_back(t->path + (t->parent.empty() ? "" : " <- " + t->parent));
  return out;
}

// The expected order is byte order: "home" before "templates", and "Page.TWIG" before
// "page.html.twig" because uppercase letters sort first. The extension check ignores case, but
// .bak files are left out. Directories named vendor, node_modules, dist and .hidden are skipped at
// any depth, while "Vendor" with a capital letter is kept. "extends var" records no parent, and a
// second extends does not replace the first.
TEST(TwigProject, WalkFindsTemplatesInByteOrderAndSkipsTheRightDirectories) {
  tempProject p({
      {"templates/page.html.twig", "{% extends 'base.html.twig' %}"},
      {"templates/Page.TWIG", "{% extends var %}"},
      {"templates/page.twig.bak", "{% if %}"},
      {"templates/sub/Vendor/ok.twig", ""},
      {"vendor/lib/v.html.twig", "{% if %}"},
      {"lib/vendor/v.html.twig", ""},
      {"node_modules/n.twig", ""},
      {".hidden/h.twig", ""},
      {"dist/d.twig", ""},
      {"home.html.twig", "{% extends 'base.html.twig' %}{% extends 'other.html.twig' %}"},
  });
  auto m = parseProjectWithConfig(p.root(), defaultExtractorConfig());
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(templatePaths(m.value()), (std::vector<std::string>{
                                          "home.html.twig <- base.html.twig",
                                          "templates/Page.TWIG",
                                          "templates/page.html.twig <- templates/base.html.twig",
                                          "templates/sub/Vendor/ok.twig",
                                      }));
  // The generic root indexes nothing by logical path.
  EXPECT_TRUE(m->logicalTemplates.empty());
  EXPECT_TRUE(m->namespaceTemplates.empty());
}

// ProjectScope's second argument limits files to 32 bytes here, so the 64-byte file is skipped
// with a size reason. The unclosed block is skipped with its parse error. Both appear in the
// skipped list while the walk itself succeeds. A root that does not exist fails the whole call
// with the open error.
TEST(TwigProject, ABrokenTemplateIsLeftOutAndAMissingRootFails) {
  tempProject p({{"templates/a.html.twig", ""}, {"templates/bad.html.twig", "x\n{% block a %}"},
                 {"templates/big.html.twig", std::string(64, 'x')}});
  auto m = parseProjectWithConfig(ProjectScope(p.root(), 32), defaultExtractorConfig());
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(templatePaths(m.value()), (std::vector<std::string>{"templates/a.html.twig"}));
  std::vector<std::string> left;
  for (const auto& f : m->skipped) left.push_back(f.rel + " | " + f.reason);
  EXPECT_EQ(left, (std::vector<std::string>{
                      "templates/bad.html.twig | parse error in templates/bad.html.twig: expected one of [endblock] "
                      "before end of template",
                      "templates/big.html.twig | file templates/big.html.twig is larger than 32 bytes",
                  }));

  auto missing = parseProjectWithConfig(p.root() + "/nope", defaultExtractorConfig());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "open " + p.root() + "/nope: no such file or directory");
}

// Even when the root itself carries a skipped directory name, the model holds no template.
TEST(TwigProject, ASkippedRootNameYieldsNoTemplates) {
  for (const char* name : {"dist", "node_modules", ".cache"}) {
    tempProject p(std::map<std::string, std::string>{{std::string(name) + "/a.html.twig", ""}});
    auto m = parseProjectWithConfig(p.root() + "/" + name, defaultExtractorConfig());
    ASSERT_TRUE(m.ok());
    EXPECT_TRUE(m->templates.empty()) << name;
  }
}

TEST(TwigProject, SymbolsOfOneTemplate) {
  tempProject p(std::map<std::string, std::string>{{"t.twig", "{% block content %}\n{% endblock %}\n{% block content %}{% endblock %}\n"
                            "{% macro m() %}{% block inner %}{% endblock %}{% endmacro %}\n"
                            "{% embed 'x' %}{% block e %}{% endblock %}{% endembed %}{% if a %}{% macro n %}{% endmacro %}{% endif %}"}});
  auto m = parseProjectWithConfig(p.root(), defaultExtractorConfig());
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(testing::dumpSymbols(m->templates.at(0)->symbols),
            "template t.twig:0\nblock content:1 file=t.twig\nmacro m:4 file=t.twig\nblock inner:4 file=t.twig\n"
            "block e:5 file=t.twig\nmacro n:5 file=t.twig\n");
}

TEST(TwigProject, ATemplateReachableFromTwoRootsBelongsToTheFirst) {
  tempProject p({{"views/a.html.twig", ""}, {"views/sub/b.html.twig", ""}});
  extractorConfig config;
  // Two roots are returned: views, with namespace App, listed first, and then the project
  // directory itself. Both files are reachable from either root, and each is assigned to views, so
  // b's logical path is relative to views.
  config.discoverRoots = [](const util::ProjectRoot& project) -> util::Result<std::vector<templateRoot>> {
    const std::string& rootDir = project.dir();
    return std::vector<templateRoot>{newTemplateRoot(rootDir, rootDir + "/views", "App", 100, false),
                                     newTemplateRoot(rootDir, rootDir, "", 1000, true)};
  };
  config.resolveRefs = resolveDefaultTemplateRefs;
  auto m = parseProjectWithConfig(p.root(), config);
  ASSERT_TRUE(m.ok());
  ASSERT_EQ(m->templates.size(), 2u);
  EXPECT_EQ(m->templates[1]->path, "views/sub/b.html.twig");
  EXPECT_EQ(m->templates[1]->logicalPath, "sub/b.html.twig");
  EXPECT_EQ(m->templates[1]->provider->namespace_, "App");
  EXPECT_EQ(m->templates[1]->provider->relPath, "views");
  // namespaceMatches folds the case of the namespace and of the path and cleans "./" and "//" from
  // the path. An unknown namespace matches nothing.
  EXPECT_EQ(m->namespaceMatches("app", "./Sub//B.html.twig"), (std::vector<std::string>{"views/sub/b.html.twig"}));
  EXPECT_EQ(m->logicalTemplates.at("a.html.twig"), (std::vector<std::string>{"views/a.html.twig"}));
  EXPECT_TRUE(m->namespaceMatches("other", "a.html.twig").empty());
}

TEST(TwigProject, NamespaceMatchesFoldCaseAndCleanThePath) {
  projectModel m;
  auto info = newTemplateInfo("vendor/shopware/storefront/Resources/views/storefront/base.html.twig",
                              "storefront/base.html.twig", nullptr);
  // The root is built field by field and attached by hand. add takes ownership of info, and its
  // result is passed to indexTemplate so the template is filed by logical path and namespace.
  info->provider = templateRoot{"/p/views", "vendor/shopware/storefront/Resources/views", "Storefront", 300, false};
  m.indexTemplate(*m.add(std::move(info)));
  EXPECT_EQ(m.namespaceMatches("storefront", "Storefront/Base.html.twig"),
            (std::vector<std::string>{"vendor/shopware/storefront/Resources/views/storefront/base.html.twig"}));
}

TEST(TwigProject, TemplateRefsFromExpressions) {
  // This parses without checking ok, so every input here must parse. The refs come out in source
  // order, joined by commas.
  auto refs = [](std::string_view raw) {
    auto e = parseExpression(raw, 1);
    return util::joinStrings(templateRefsFromExpr(e->get()), ",");
  };
  // Both branches of a ternary count. Arrays and hashes give their values and quoted keys but not
  // bare keys like k, and an index gives its subscript string.
  EXPECT_EQ(refs("cond ? 'a' : 'b'"), "a,b");
  EXPECT_EQ(refs("['a', {k: 'v', 'k2': x}]"), "a,v,k2");
  EXPECT_EQ(refs("f('a').g('b')"), "b");  // a call gives its arguments, never its callee
  EXPECT_EQ(refs("'a'.b"), "a");           // a member gives its receiver
  EXPECT_EQ(refs("'a'|default('b')"), "a,b");
  EXPECT_EQ(refs("x['i']"), "i");
  EXPECT_EQ(refs("'a' ~ name ~ '.twig'"), "a,.twig");  // no evaluation of concatenations
  EXPECT_EQ(refs("name"), "");
}


// A whole-project extraction as one text: symbols, relations, and the templates left out.
std::string projectAnswer(const Extractor& x, const std::string& root) {
  // Symbols, relations and skipped files are separated by "--" lines, so two extractors can be
  // compared with one string equality. A failed extraction becomes its error text.
  auto r = x.ExtractProject(ProjectScope(root));
  if (!r.ok()) return "error: " + r.error().message;
  std::string out = testing::dumpSymbols(r->symbols) + "--\n" + testing::dumpRelations(r->relations) + "--\n";
  for (const auto& s : r->skipped) out += s.rel + ": " + s.reason + "\n";
  return out;
}

// Puts a file's times an hour back, so that only its stamp, not the racily-clean rule, can tell
// that it changed.
void ageFile(const std::string& path) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  // Access and modification times are both set to the same moment, one hour before now. A symlink
  // itself is changed, not its target.
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Each extractor kind is kept warm across a sequence of changes. After each change it is compared
// with a fresh extractor of the same kind.
TEST(TwigProject, KeptTemplatesAnswerAsFreshlyParsedOnesAfterEveryChange) {
  tempProject p({
      {"templates/base.html.twig", "{% block body %}{% endblock %}"},
      {"templates/page.html.twig", "{% extends 'base.html.twig' %}{% block body %}x{% endblock %}"},
      {"templates/macros.html.twig", "{% macro m() %}{% endmacro %}"},
  });
  const auto at = [&](const std::string& rel) { return p.root() + "/" + rel; };
  // All starting files are aged first, and rewrite ages each file right after writing it, so every
  // written file ends up with an aged stamp.
  for (const char* f : {"templates/base.html.twig", "templates/page.html.twig", "templates/macros.html.twig"}) ageFile(at(f));
  const auto rewrite = [&](const std::string& rel, const std::string& content) {
    p.write(rel, content);
    ageFile(at(rel));
  };
  struct Change {
    const char* name;
    std::function<void()> apply;
  };
  const Change changes[] = {
      {"nothing", [] {}},
      {"an edit", [&] { rewrite("templates/page.html.twig", "{% extends 'base.html.twig' %}{% block head %}{% endblock %}"); }},
      {"the same size, the modification time put back",
       [&] {
         // The new text has the same length as the old one, and the saved access and modification
         // times are put back. Size and modification time therefore match what the warm extractor
         // saw. Its answer must still show macro n, as the fresh one does.
         struct stat before {};
         ::stat(at("templates/macros.html.twig").c_str(), &before);
         p.write("templates/macros.html.twig", "{% macro n() %}{% endmacro %}");
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, at("templates/macros.html.twig").c_str(), times, 0);
       }},
      {"a new template", [&] { rewrite("templates/other.html.twig", "{% extends 'page.html.twig' %}"); }},
      {"a template that does not parse", [&] { rewrite("templates/other.html.twig", "{% if %}"); }},
      {"the same template mended", [&] { rewrite("templates/other.html.twig", "{% import 'macros.html.twig' as m %}"); }},
      {"a template deleted", [&] { std::filesystem::remove(at("templates/base.html.twig")); }},
  };
  // The same change list runs once per extractor kind, and the changes stay on disk between the
  // two runs.
  for (const auto& make : {std::function<std::shared_ptr<Extractor>()>(NewExtractor),
                           std::function<std::shared_ptr<Extractor>()>(NewShopwareExtractor)}) {
    auto warm = make();
    // The comparison runs once before any change and then after each change in turn. The failure
    // message names the language and the change.
    EXPECT_EQ(projectAnswer(*warm, p.root()), projectAnswer(*make(), p.root()));
    for (const auto& c : changes) {
      c.apply();
      EXPECT_EQ(projectAnswer(*warm, p.root()), projectAnswer(*make(), p.root())) << warm->Language() << ": " << c.name;
    }
    // Puts back the base template deleted by the last change before the next extractor kind
    // starts.
    p.write("templates/base.html.twig", "{% block body %}{% endblock %}");
  }
}

}  // namespace
}  // namespace tarnwick::outline::twigext
