/*
 * Tests the two Twig extractors one file at a time: the language name and extensions each reports,
 * the symbols ExtractSymbols lists, the relations ExtractRelations derives from a single
 * template's text, and how a parse error surfaces. Results are compared as text through
 * dumpSymbols and dumpRelations, one entry per line, in the kind-letter, path, name and line shape
 * the expected strings show.
 */
#include "outline/languages/twigext/extractor.h"

#include <gtest/gtest.h>

#include "twig_fixture.h"

namespace tarnwick::outline::twigext {
namespace {

using testing::dumpRelations;
using testing::dumpSymbols;

// Both report the single extension "twig", so only the language name tells the two extractors
// apart.
TEST(TwigExtractor, LanguagesAndExtensions) {
  EXPECT_EQ(NewExtractor()->Language(), "Twig");
  EXPECT_EQ(NewShopwareExtractor()->Language(), "Shopware-Twig");
  EXPECT_EQ(NewExtractor()->FileExtensions(), std::vector<std::string>{"twig"});
  EXPECT_EQ(NewShopwareExtractor()->FileExtensions(), std::vector<std::string>{"twig"});
}

TEST(TwigExtractor, SymbolsOfOneFileInDocumentOrder) {
  const std::string content =
      "<html>\n{% block title %}{% endblock %}\n\n{% block body %}\n{% block inner %}{% endblock %}\n{% endblock %}\n\n\n"
      "{% macro field(name) %}{% endmacro %}";
  auto s = NewExtractor()->ExtractSymbols("templates/page.html.twig", content);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(dumpSymbols(s.value()),
            "T:templates/page.html.twig\nB:templates/page.html.twig#title@2\nB:templates/page.html.twig#body@4\n"
            "B:templates/page.html.twig#inner@5\nM:templates/page.html.twig#field@9\n");
  // A path written with backslashes comes out with forward slashes in every symbol, the template
  // and its block alike.
  auto w = NewExtractor()->ExtractSymbols("templates\\win\\page.html.twig", "{% block a %}{% endblock %}");
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(dumpSymbols(w.value()), "T:templates/win/page.html.twig\nB:templates/win/page.html.twig#a@1\n");
}

TEST(TwigExtractor, RelationsOfOneFile) {
  // Each case pairs an extractor with one file's path and content, and gives the full expected
  // dump, in the order the relations are emitted.
  struct Case {
    std::shared_ptr<Extractor> extractor;
    std::string path, content, want;
  } cases[] = {
      {NewExtractor(), "templates/page.html.twig", "{% extends 'base.html.twig' %}{% block content %}{% endblock %}",
       "T:templates/page.html.twig extends T:templates/base.html.twig\n"
       "T:templates/page.html.twig declares B:templates/page.html.twig#content@1\n"
       "B:templates/page.html.twig#content@1 extends B:templates/base.html.twig#content@0\n"},
      {NewExtractor(), "templates/page.html.twig", "{% block content %}{{ parent() }}{% endblock %}",
       "T:templates/page.html.twig declares B:templates/page.html.twig#content@1\n"},
      {NewExtractor(), "templates/page.html.twig",
       "{% import 'forms.html.twig' as f %}\n{% macro own() %}{% endmacro %}{{ f.input() }}{{ own() }}",
       "T:templates/page.html.twig imports T:templates/forms.html.twig\n"
       "T:templates/page.html.twig declares M:templates/page.html.twig#own@2\n"
       "T:templates/page.html.twig calls M:templates/forms.html.twig#input@2\n"
       "T:templates/page.html.twig calls M:templates/page.html.twig#own@2\n"},
      {NewShopwareExtractor(), "custom/plugins/P/src/Resources/views/storefront/base.html.twig",
       "{% sw_extends '@Storefront/storefront/base.html.twig' %}{% block b %}{% sw_include '@P/x.html.twig' %}{% endblock %}",
       "T:custom/plugins/P/src/Resources/views/storefront/base.html.twig extends "
       "T:vendor/shopware/storefront/Resources/views/storefront/base.html.twig\n"
       "T:custom/plugins/P/src/Resources/views/storefront/base.html.twig declares "
       "B:custom/plugins/P/src/Resources/views/storefront/base.html.twig#b@1\n"
       "B:custom/plugins/P/src/Resources/views/storefront/base.html.twig#b@1 uses T:@P/x.html.twig\n"
       "B:custom/plugins/P/src/Resources/views/storefront/base.html.twig#b@1 extends "
       "B:vendor/shopware/storefront/Resources/views/storefront/base.html.twig#b@0\n"},
      {NewExtractor(), "templates/page.html.twig", "{% sw_extends 'base.html.twig' %}", ""},
  };
  for (const auto& c : cases) {
    auto r = c.extractor->ExtractRelations(c.path, c.content);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(dumpRelations(r.value()), c.want) << c.content;
  }
}

// An unclosed block fails both calls on both extractors, and the message stays exactly as the
// parser produced it, with no path or prefix added.
TEST(TwigExtractor, ParseErrorsComeBackUnchanged) {
  for (const auto& e : {NewExtractor(), NewShopwareExtractor()}) {
    auto s = e->ExtractSymbols("templates/page.html.twig", "{% block content %}");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "expected one of [endblock] before end of template");
    auto r = e->ExtractRelations("templates/page.html.twig", "{% block content %}");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "expected one of [endblock] before end of template");
  }
}

}  // namespace
}  // namespace tarnwick::outline::twigext
