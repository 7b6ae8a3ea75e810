/*
 * Tests the Twig front end layer by layer. lexTemplate cuts source into text, print, tag and
 * comment segments, each with its starting line. readDelimited scans to a closing delimiter
 * outside quotes. parseTemplateWithOptions builds the node tree, which testing::dumpTree prints
 * one node per line as line, kind and details, with children indented. parserOptions carries a
 * table that renames tag names, and the small helpers the parser uses are checked at the end.
 */
#include "outline/languages/twigext/template_parser.h"

#include <gtest/gtest.h>

#include "twig_dump.h"
#include "util/text.h"

namespace tarnwick::outline::twigext {
namespace {

// Prints each segment as a kind letter, its Go-quoted raw text and its starting line; the table's
// cases show text, print, tag and comment mapping to T, P, G and C in turn.
std::string dumpSegments(const std::vector<segment>& segs) {
  static const char* kinds = "TPGC";
  std::string out;
  for (const auto& s : segs) {
    if (!out.empty()) out += ' ';
    out += kinds[s.kind];
    out += ':';
    out += util::goQuote(s.raw);
    out += '@';
    out += std::to_string(s.line);
  }
  return out;
}

// Shopware tag names mapped to the core tags they stand for, built once; endsw_embed maps to
// endembed, so either tag closes an sw_embed.
const parserOptions& shopwareAliases() {
  static const parserOptions opts{{{"sw_extends", "extends"}, {"sw_include", "include"}, {"sw_embed", "embed"},
                                   {"endsw_embed", "endembed"}, {"sw_use", "use"}, {"sw_import", "import"},
                                   {"sw_from", "from"}}};
  return opts;
}

std::string parsed(std::string_view content, const parserOptions& options = {}) {
  auto t = parseTemplateWithOptions(content, options);
  if (!t.ok()) return "error: " + t.error().message;
  EXPECT_EQ(t.value()->Line(), 1);
  return testing::dumpTree(t.value()->children);
}

TEST(TwigLexer, SegmentTable) {
  struct Case {
    std::string content, want;
  } cases[] = {
      {"{{- user.name -}}", R"(P:"user.name"@1)"},
      {"{{ '}}' }}", R"(P:"'}}'"@1)"},
      {"{% set a = '%}' %}", R"(G:"set a = '%}'"@1)"},
      {R"({{ "a\"}}" }})", R"(P:"\"a\\\"}}\""@1)"},
      {"{# a '#}' b #}", R"(C:" a '"@1 T:"' b #}"@1)"},
      {"{# {{ x }} #}", R"(C:" {{ x }} "@1)"},
      {"a{b", R"(T:"a"@1 T:"{"@1 T:"b"@1)"},
      {"x{", R"(T:"x"@1 T:"{"@1)"},
      {"{", R"(T:"{"@1)"},
      {"{%~ if x ~%}", R"(G:"if x"@1)"},
      {"{{~ a -}}{%- b ~%}", R"(P:"a"@1 G:"b"@1)"},
      {"{%-- x --%}", R"(G:"- x -"@1)"},  // one marker at each end, no more
      {"{{ a - }}", R"(P:"a -"@1)"},       // a marker must touch its delimiter
      {"{{-}}{%~%}", R"(P:""@1 G:""@1)"},
      {"a\n{%\nif\nx\n%}\nb{{ c }}", R"(T:"a\n"@1 G:"if\nx"@2 T:"\nb"@5 P:"c"@6)"},
      {"{#\n\n#}x\n{{ y }}", R"(C:"\n\n"@1 T:"x\n"@3 P:"y"@4)"},
      {"{{ 'a\nb' }}\n{{ c }}", R"(P:"'a\nb'"@1 T:"\n"@2 P:"c"@3)"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto segs = lexTemplate(c.content);
    ASSERT_TRUE(segs.ok()) << c.content << ": " << segs.error().message;
    EXPECT_EQ(dumpSegments(segs.value()), c.want) << c.content;
  }
}

// inner is everything before the first %} outside quotes, and consumed adds the delimiter's two
// characters; in the second call an unclosed quote hides the only %}.
TEST(TwigLexer, ReadDelimited) {
  auto r = readDelimited(R"( 'a%}' "b\"%}" %}rest)", "%}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->inner, R"( 'a%}' "b\"%}" )");
  EXPECT_EQ(r->consumed, r->inner.size() + 2);
  auto missing = readDelimited("'%}", "%}");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, R"(delimiter "%}" not found)");
}

// Each line of deepTags is one 11-character if tag, so tag 257 is the first past the 256-level
// limit, and the error names its line.
TEST(TwigTemplateParser, ErrorsNameTheLine) {
  std::string deepTags, deepEnds;
  for (int i = 0; i < 300; ++i) {
    deepTags += "{% if x %}\n";
    deepEnds += "{% endif %}";
  }
  struct Case {
    std::string content, want;
  } cases[] = {
      {"{# x", "unterminated twig comment at line 1"},
      {"a\n{% if", "unterminated twig tag at line 2"},
      {"\n\n{{ x", "unterminated twig print tag at line 3"},
      {"{{ 'x }}", "unterminated twig print tag at line 1"},  // the string runs on
      {"x\n{% block %}{% endblock %}", "expected block name at line 2"},
      {"{% block 'x' %}", "expected block name at line 1"},
      {"\n{% macro 42 %}", "expected macro signature at line 2"},
      {"{% macro %}", "expected macro signature at line 1"},
      {"{% if a %}x", "expected one of [endif] before end of template"},
      {"{% for x in y %}{% if z %}{% endfor %}", "expected one of [endif] before end of template"},
      {"{% block a %}{% endblock %}{% embed 'x' %}", "expected one of [endembed] before end of template"},
      {"{% set x %}", "expected one of [endset] before end of template"},
      {"{% verbatim %}x{% endraw %}", "missing endverbatim tag"},
      {deepTags + deepEnds, "twig tags nested deeper than 256 levels at line 257"},
      {"\n{{ " + std::string(300, '(') + " }}", "twig expression nested deeper than 256 levels at line 2"},
      {"{% if " + std::string(300, '[') + " %}{% endif %}", "twig expression nested deeper than 256 levels at line 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.content), "error: " + c.want) << c.content.substr(0, 60);
  // Taking 256*11 characters keeps exactly 256 ifs and 256 endifs (each also 11 characters). These
  // parse, so a depth of exactly 256 is allowed.
  EXPECT_EQ(parsed(deepTags.substr(0, 256 * 11) + deepEnds.substr(0, 256 * 11)).substr(0, 20), "1 tag if \"x\" x\n  1 t");
}

// The short block form, with a value after the name, needs no endblock and holds a print node.
// Macro signatures keep only parameter names, skipping defaults at any bracket depth and a leading
// "...". A set without "=" opens a body like if does, while else and stray end tags are leaves.
// Verbatim bodies lose their markers and pad comments with a space on each side. An import without
// "as" shows "-", and a from list marks each name with its line and drops quoted entries.
TEST(TwigTemplateParser, TreeTable) {
  struct Case {
    std::string content, want;
  } cases[] = {
      // Blocks, including the short form.
      {"{% block title %}T{% endblock %}", "1 block title\n  1 text \"T\"\n"},
      {"{% block 'x' title %}{% endblock title %}", "1 block title\n"},
      {"{% block title 'Page' %}after", "1 block title\n  1 print \"Page\"\n1 text \"after\"\n"},
      {"{% block content some_var|raw %}", "1 block content\n  1 print (| some_var raw)\n"},
      {"{%- block a -%}{% block b %}{% endblock %}{%- endblock -%}", "1 block a\n  1 block b\n"},
      // Macro signatures.
      {"{% macro input(name, value = '', type = 'text') %}x{% endmacro %}",
       "1 macro input(name,value,type)\n  1 text \"x\"\n"},
      {"{% macro m(a = f(1), b = [x, y], c) %}{% endmacro %}", "1 macro m(a,b,c)\n"},
      {"{% macro m(a = {k: v, l: w}, b = (1 + 2), c = x|default('y')) %}{% endmacro %}", "1 macro m(a,b,c)\n"},
      {"{% macro m %}{% endmacro %}", "1 macro m()\n"},
      {"{% macro m(a b) %}{% endmacro %}", "1 macro m(a,b)\n"},
      {"{% macro m(...args) %}{% endmacro %}", "1 macro m(args)\n"},
      // Set, with and without "=".
      {"{% set x = 1 %}", "1 tag set \"x = 1\" (group x #1)\n"},
      {"{% set x %}v{% endset %}", "1 tag set \"x\" x\n  1 text \"v\"\n"},
      // Generic and container tags.
      {"{% if a %}x{% else %}y{% endif %}", "1 tag if \"a\" a\n  1 text \"x\"\n  1 tag else \"\" _\n  1 text \"y\"\n"},
      {"{% endfor %}", "1 tag endfor \"\" _\n"},
      {"{% raw %}{% endraw %}", "1 tag raw \"\" _\n1 tag endraw \"\" _\n"},
      {"{% apply upper %}x{% endapply %}", "1 tag apply \"upper\" upper\n  1 text \"x\"\n"},
      {"{% with {a: 1} only %}{% endwith %}", "1 tag with \"{a: 1} only\" (group {a: #1} only)\n"},
      {"{%~ for x in y ~%}a{%~ endfor ~%}", "1 tag for \"x in y\" (group x in y)\n  1 text \"a\"\n"},
      {"{% %}{{ }}{# c #}", "1 print _\n1 comment \" c \"\n"},
      // Verbatim bodies are rendered back.
      {"{% verbatim %}{{- x -}}{%- if y %}{# c #}t{% endverbatim %}", "1 text \"{{ x }}{% if y %}{#  c  #}t\"\n"},
      {"{% verbatim %}{% endverbatim %}", "1 text \"\"\n"},
      // Imports.
      {"{% import 'forms.html.twig' as forms %}", "1 import \"forms.html.twig\" as forms\n"},
      {"{% import 'forms.html.twig' %}", "1 import \"forms.html.twig\" as -\n"},
      {"{% import _self as m %}", "1 import _self as m\n"},
      {"{% import as x %}", "1 import _ as x\n"},
      {"{% import 'f' as 'x' %}", "1 import \"f\" as -\n"},
      {"{% from 'forms.html.twig' import input, label as lbl %}",
       "1 from \"forms.html.twig\" import input@1 label=lbl@1\n"},
      {"{% from 'f.twig' import %}", "1 from \"f.twig\" import\n"},
      {"{% from 'f.twig' %}", "1 from \"f.twig\" import\n"},
      {"{% from import a %}", "1 from _ import a@1\n"},
      {"{% from 'f' import\n a,\n 'x', b as c, %}", "1 from \"f\" import a@2 b=c@3\n"},
      // Includes, embeds, extends, use.
      {"{% include 'a.html.twig' with {x: 1} only %}", "1 include \"a.html.twig\"\n"},
      {"{% include ['a', 'b'] ignore missing %}", "1 include [\"a\", \"b\"]\n"},
      {"{% include with %}", "1 include _\n"},
      {"{% include cond ? 'a' : 'b' %}", "1 include (group cond \"a\" \"b\")\n"},
      {"{% embed 'card.html.twig' with {title: t} %}{% block b %}{% endblock %}{% endembed %}",
       "1 embed \"card.html.twig\"\n  1 block b\n"},
      {"{% extends 'base.html.twig' %}", "1 extends \"base.html.twig\"\n"},
      {"{% extends x ? 'a' : 'b' %}", "1 extends (group x \"a\" \"b\")\n"},
      {"{% use 'blocks.html.twig' with a as b %}", "1 use (group \"blocks.html.twig\" with a as b)\n"},
      // Lines: a tag over several lines gets the line of its "{%".
      {"a\n{% if\nx\n%}b{% endif %}", "1 text \"a\\n\"\n2 tag if \"x\" x\n  4 text \"b\"\n"},
      {"{{ f(\n'x') }}\n{% block b %}{% endblock %}", "1 print (call f \"x\")\n2 text \"\\n\"\n3 block b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.content), c.want) << c.content;
}

// Aliases apply to tag names only, so a function named sw_include and tags inside verbatim stay as
// written. Without the table, sw_extends is a generic tag and endsw_embed an unrelated one.
TEST(TwigTemplateParser, TagAliases) {
  struct Case {
    std::string content, want;
  } cases[] = {
      {"{% sw_extends '@Storefront/storefront/base.html.twig' %}",
       "1 extends \"@Storefront/storefront/base.html.twig\"\n"},
      {"{% sw_embed 'a' %}{% block b %}{% endblock %}{% endsw_embed %}", "1 embed \"a\"\n  1 block b\n"},
      {"{% sw_embed 'a' %}{% endembed %}", "1 embed \"a\"\n"},
      {"{% sw_include 'a' with {} only %}{% sw_use 'u' %}", "1 include \"a\"\n1 use \"u\"\n"},
      {"{% sw_import 'm' as m %}{% sw_from 'm' import x %}", "1 import \"m\" as m\n1 from \"m\" import x@1\n"},
      {"{{ sw_include('x') }}", "1 print (call sw_include \"x\")\n"},  // only tag names are aliased
      {"{% verbatim %}{% sw_include 'a' %}{% endverbatim %}", "1 text \"{% sw_include 'a' %}\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.content, shopwareAliases()), c.want) << c.content;
  // Without the table the same tags are generic.
  EXPECT_EQ(parsed("{% sw_extends 'a' %}"), "1 tag sw_extends \"'a'\" \"a\"\n");
  EXPECT_EQ(parsed("{% sw_embed 'a' %}{% endsw_embed %}"),
            "1 tag sw_embed \"'a'\" \"a\"\n1 tag endsw_embed \"\" _\n");
}

// splitTag trims and splits at the first whitespace run, Unicode spaces included. firstIdentifier
// skips strings, parenthesised groups and numbers. isContainerTag treats set as a container only
// without "=", yet for stays one even with "==". raw gets no end tag from containerEndTag.
// segmentSource wraps print, tag and comment text in delimiters with one space on each side and
// returns text as it is.
TEST(TwigTemplateParser, TagHelpers) {
  EXPECT_EQ(splitTag("  if  x  ").name, "if");
  EXPECT_EQ(splitTag("  if  x  ").args, "x");
  EXPECT_EQ(splitTag("if\xE2\x80\x83x").args, "x");  // an em space separates too
  EXPECT_EQ(splitTag("endif").args, "");
  EXPECT_EQ(splitTag(" ").name, "");
  EXPECT_EQ(firstIdentifier("'x' (1) title y"), "title");
  EXPECT_EQ(firstIdentifier("'x' 1"), "");
  EXPECT_TRUE(isContainerTag("set", "x"));
  EXPECT_FALSE(isContainerTag("set", "x = 1"));
  EXPECT_TRUE(isContainerTag("for", "a in b if a == 1"));
  EXPECT_EQ(containerEndTag("autoescape"), "endautoescape");
  EXPECT_EQ(containerEndTag("raw"), "");
  segment text{segmentText, "t", 1}, print{segmentPrint, "x", 1}, tag{segmentTag, "if y", 1}, comment{segmentComment, " c ", 1};
  EXPECT_EQ(segmentSource(text) + segmentSource(print) + segmentSource(tag) + segmentSource(comment),
            "t{{ x }}{% if y %}{#  c  #}");
}

}  // namespace
}  // namespace tarnwick::outline::twigext
