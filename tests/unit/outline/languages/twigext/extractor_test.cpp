/*
 * Tests the single-file side of the two Twig extractors, the plain one and the Shopware one. It
 * covers their names and extensions, the symbols of one template in document order, and the
 * relations found in one file. It also checks that a template which fails to parse makes both
 * ExtractSymbols and ExtractRelations return the parser's message.
 */
#include "outline/languages/twigext/extractor.h"

#include <gtest/gtest.h>

#include "twig_fixture.h"

namespace tarnwick::outline::twigext {
namespace {

using testing::dumpRelations;
using testing::dumpSymbols;

// Both extractors claim only the "twig" extension, so only the language name tells them apart.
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
            "template templates/page.html.twig:0\nblock title:2 file=templates/page.html.twig\n"
            "block body:4 file=templates/page.html.twig\n"
            "block inner:5 file=templates/page.html.twig\nmacro field:9 file=templates/page.html.twig\n");
  // Backslashes in the path become slashes in every symbol's name and file.
  auto w = NewExtractor()->ExtractSymbols("templates\\win\\page.html.twig", "{% block a %}{% endblock %}");
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(dumpSymbols(w.value()),
            "template templates/win/page.html.twig:0\nblock a:1 file=templates/win/page.html.twig\n");
}

TEST(TwigExtractor, RelationsOfOneFile) {
  // Each case pairs an extractor with a path, a template and the expected relations, written one
  // per line as "from -kind-> to".
  struct Case {
    std::shared_ptr<Extractor> extractor;
    std::string path, content, want;
  } cases[] = {
      {NewExtractor(), "templates/page.html.twig", "{% extends 'base.html.twig' %}{% block content %}{% endblock %}",
       "template templates/page.html.twig:0 -extends-> template templates/base.html.twig:0\n"
       "template templates/page.html.twig:0 -declares-> block content:1 file=templates/page.html.twig\n"
       "block content:1 file=templates/page.html.twig -extends-> block content:0 file=templates/base.html.twig\n"},
      {NewExtractor(), "templates/page.html.twig", "{% block content %}{{ parent() }}{% endblock %}",
       "template templates/page.html.twig:0 -declares-> block content:1 file=templates/page.html.twig\n"},
      {NewExtractor(), "templates/page.html.twig",
       "{% import 'forms.html.twig' as f %}\n{% macro own() %}{% endmacro %}{{ f.input() }}{{ own() }}",
       "template templates/page.html.twig:0 -imports-> template templates/forms.html.twig:0\n"
       "template templates/page.html.twig:0 -declares-> macro own:2 file=templates/page.html.twig\n"
       "template templates/page.html.twig:0 -calls-> macro input:2 file=templates/forms.html.twig\n"
       "template templates/page.html.twig:0 -calls-> macro own:2 file=templates/page.html.twig\n"},
      {NewShopwareExtractor(), "custom/plugins/P/src/Resources/views/storefront/base.html.twig",
       "{% sw_extends '@Storefront/storefront/base.html.twig' %}{% block b %}{% sw_include '@P/x.html.twig' %}{% endblock %}",
       "template custom/plugins/P/src/Resources/views/storefront/base.html.twig:0 -extends-> "
       "template vendor/shopware/storefront/Resources/views/storefront/base.html.twig:0\n"
       "template custom/plugins/P/src/Resources/views/storefront/base.html.twig:0 -declares-> "
       "block b:1 file=custom/plugins/P/src/Resources/views/storefront/base.html.twig\n"
       "block b:1 file=custom/plugins/P/src/Resources/views/storefront/base.html.twig -uses-> template @P/x.html.twig:0\n"
       "block b:1 file=custom/plugins/P/src/Resources/views/storefront/base.html.twig -extends-> "
       "block b:0 file=vendor/shopware/storefront/Resources/views/storefront/base.html.twig\n"},
      {NewExtractor(), "templates/page.html.twig", "{% sw_extends 'base.html.twig' %}", ""},
  };
  for (const auto& c : cases) {
    auto r = c.extractor->ExtractRelations(c.path, c.content);
    // ASSERT stops the test at the first failing case and prints the error message.
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(dumpRelations(r.value()), c.want) << c.content;
  }
}

// An unclosed block must give the same message from both extractors and from both methods.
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
