// The extractor registry: which extractor serves a file or a language, and the language check.
#include <gtest/gtest.h>

#include "outline/languages/registry.h"
#include "outline/manager.h"
#include "tree_record.h"

namespace tarnwick::outline {
namespace {

// Query options that differ from the defaults only in depth; the unsupported-language check below
// uses them.
QueryOptions atDepth(long long depth) {
  QueryOptions o;
  o.depth = depth;
  return o;
}

// An extractor that finds nothing in any file. Only its language and extensions matter, so a test
// can register several with chosen names and extensions and see which one the manager picks.
class FakeExtractor : public SymbolExtractor {
 public:
  FakeExtractor(std::string lang, std::vector<std::string> exts) : lang_(std::move(lang)), exts_(std::move(exts)) {}
  util::Result<std::vector<Relation>> ExtractRelations(const std::string&, std::string_view) const override {
    return std::vector<Relation>{};
  }
  util::Result<std::vector<Symbol>> ExtractSymbols(const std::string&, std::string_view) const override {
    return std::vector<Symbol>{};
  }
  std::vector<std::string> FileExtensions() const override { return exts_; }
  std::string Language() const override { return lang_; }

 private:
  std::string lang_;
  std::vector<std::string> exts_;
};

// The extractors the server registers, in its order.
std::shared_ptr<OutlineManager> fullRegistry() {
  // Registers the standard extractors in the order StandardExtractors yields them.
  // registeredLanguages at the next test expects exactly that order.
  auto m = NewOutlineManager("/proj");
  for (auto& e : languages::StandardExtractors()) m->RegisterExtractor(std::move(e));
  return m;
}

// Turns a lookup result into a comparable string, with "none" for a null extractor so a case can
// expect that nothing serves.
std::string languageOf(const SymbolExtractor* e) { return e == nullptr ? "none" : e->Language(); }

// Extensions match whatever their case, and only the last one counts ("archive.tar.GO" is Go). A
// language named by the caller picks within what serves the file, and gives none when it cannot
// serve it ("src/app.JSX" with Go). A dot in a directory, with "/" or "\\" as separator, is no
// extension, so Makefile falls to Generic.
TEST(OutlineRegistry, ExtractorForFileAndLanguage) {
  auto m = fullRegistry();
  struct Case {
    const char* path;
    const char* language;
    const char* want;
  } cases[] = {
      {"src/app.JSX", "", "React"},
      {"src/app.JSX", "nextjs", "NextJS"},
      {"src/app.JSX", "Go", "none"},
      {"main.go", "", "Go"},
      {"main.go", "GO", "Go"},
      {"lib/x.mjs", "", "JavaScript"},
      {"lib/x.ts", "", "TypeScript"},
      {"lib/x.ts", "NextJS", "NextJS"},
      {"a.php", "", "PHP"},
      {"a.php", "laravel", "Laravel"},
      {"a.php", "symfony", "Symfony"},
      {"v.twig", "", "Twig"},
      {"v.twig", "shopware-twig", "Shopware-Twig"},
      {"dir.2/Makefile", "", "Generic"},
      {"dir.2/Makefile", "generic", "Generic"},
      {"dir.2\\Makefile", "", "Generic"},
      {"notes.md", "PHP", "none"},
      {"notes.md", "", "Generic"},
      {".env", "", "Generic"},
      {"archive.tar.GO", "", "Go"},
      {"trailing.", "", "Generic"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(languageOf(m->extractorFor(c.path, c.language)), c.want) << c.path << " / " << c.language;
}

TEST(OutlineRegistry, LanguagesAndProjectExtractors) {
  auto m = fullRegistry();
  // Each language is listed once, in registration order.
  EXPECT_EQ(m->registeredLanguages(), (std::vector<std::string>{"Go", "JavaScript", "TypeScript", "React", "PHP", "Twig",
                                                                 "Shopware-Twig", "NextJS", "Laravel", "Symfony", "Generic"}));
  // The check ignores case and accepts the empty name as no language asked; a leading space or an
  // unknown name fails.
  for (const char* ok : {"", "go", "GO", "Go", "shopware-TWIG", "generic"}) EXPECT_TRUE(m->supportedLanguage(ok)) << ok;
  for (const char* bad : {"python", " go", "Twig2"}) EXPECT_FALSE(m->supportedLanguage(bad)) << bad;

  // Only the Twig languages get a project extractor here; Go and the empty name get none.
  EXPECT_EQ(languageOf(m->projectExtractorFor("twig")), "Twig");
  EXPECT_EQ(languageOf(m->projectExtractorFor("Shopware-Twig")), "Shopware-Twig");
  EXPECT_EQ(m->projectExtractorFor("go"), nullptr);
  EXPECT_EQ(m->projectExtractorFor(""), nullptr);

  // An unknown language fails the whole query, and the message lists every registered language in
  // order.
  auto q = outlineProject(*m, "python", atDepth(2));
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().message,
            "unsupported language \"python\"; registered languages: Go, JavaScript, TypeScript, React, PHP, Twig, "
            "Shopware-Twig, NextJS, Laravel, Symfony, Generic");
}

TEST(OutlineRegistry, NamesRegisteredTwiceAndLaterFallback) {
  auto m = NewOutlineManager("/proj");
  auto first = std::make_shared<FakeExtractor>("Generic", std::vector<std::string>{});
  auto second = std::make_shared<FakeExtractor>("Plain", std::vector<std::string>{});
  m->RegisterExtractor(first);
  m->RegisterExtractor(std::make_shared<FakeExtractor>("Go", std::vector<std::string>{"go"}));
  m->RegisterExtractor(std::make_shared<FakeExtractor>("Go", std::vector<std::string>{"GO2"}));
  // Both fakes without extensions compete as the fallback, and the later one wins: "x.py" gets
  // `second`, and asking for "generic" then finds nothing.
  m->RegisterExtractor(second);
  EXPECT_EQ(m->registeredLanguages(), (std::vector<std::string>{"Generic", "Go", "Plain"}));
  EXPECT_EQ(languageOf(m->extractorFor("x.go2", "")), "Go");  // extensions are registered lower-cased
  EXPECT_EQ(m->extractorFor("x.py", ""), second.get());
  EXPECT_EQ(m->extractorFor("x.py", "generic"), nullptr);  // the fallback now speaks "Plain"
  // A manager with nothing registered has no fallback, so an unknown extension gets null.
  EXPECT_EQ(NewOutlineManager("/p")->extractorFor("x.py", ""), nullptr);
}

// Absolute paths are kept; relative ones are joined to the root and normalised (".." and "."
// resolved, "//" collapsed), and a relative root stays relative.
TEST(OutlineRegistry, AbsPath) {
  auto m = NewOutlineManager("/proj/root");
  EXPECT_EQ(m->absPath("/elsewhere/a.go"), "/elsewhere/a.go");
  EXPECT_EQ(m->absPath("a/../b.go"), "/proj/root/b.go");
  EXPECT_EQ(m->absPath("./x//y.go"), "/proj/root/x/y.go");
  EXPECT_EQ(NewOutlineManager("rel")->absPath("a.go"), "rel/a.go");
}

}  // namespace
}  // namespace tarnwick::outline
