/*
 * Tests the Twig expression tokenizer and parser. tokenizeExpr turns raw text into kinded tokens
 * that carry line numbers, and unescapeString decodes string bodies. parseExpression builds a tree
 * that dumpExpr prints in prefix form, while splitTopLevel and findTopLevelIdentifier scan token
 * lists and track bracket depth. Local helpers flatten tokens and parse results to text, so each
 * table compares one string per case. The last test checks that nesting past the bound ends in an
 * error naming the bound and the start line.
 */
#include "outline/languages/twigext/expr_parser.h"

#include <gtest/gtest.h>

#include "twig_dump.h"
#include "util/text.h"

namespace tarnwick::outline::twigext {
namespace {

using testing::dumpExpr;

// Writes each token as letter:value, separated by spaces. The letter is kinds[t.kind], so the
// token kind values must follow the order of this string. Only string tokens are quoted, so a line
// feed inside one prints as an escape. With withLines set, "@line" follows each token.
std::string dumpTokens(const std::vector<exprToken>& tokens, bool withLines = false) {
  static const char* kinds = "ISNPO";
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out += " ";
    out += kinds[t.kind];
    out += ':';
    out += t.kind == exprString ? util::goQuote(t.value) : t.value;
    if (withLines) {
      out += '@';
      out += std::to_string(t.line);
    }
  }
  return out;
}

std::string parsed(std::string_view raw) {
  auto e = parseExpression(raw, 1);
  if (!e.ok()) return "error: " + e.error().message;
  return dumpExpr(e->get());
}

// Operator characters form tokens such as "!==" and the "=-" in a=-1. ".." stays inside a number,
// while "0x1F" splits into 0 and an identifier. An unterminated string still yields its text.
// Words like not, in and as are plain identifiers, and @, # and $ are single operators.
TEST(TwigExprTokenizer, TokenTable) {
  struct Case {
    std::string raw, want;
  } cases[] = {
      {"a !== b", "I:a O:!== I:b"},
      {"a-b", "I:a O:- I:b"},
      {"a=-1", "I:a O:=- N:1"},
      {"1.5 1..5 0x1F", "N:1.5 N:1..5 N:0 I:x1F"},
      {"f(x)|e[0]{}?:,.", "I:f P:( I:x P:) P:| I:e P:[ N:0 P:] P:{ P:} P:? P:: P:, P:."},
      {"'q' \"d\" 'it\\'s' 'abc", R"(S:"q" S:"d" S:"it's" S:"abc")"},
      {"not in is as with only _x9", "I:not I:in I:is I:as I:with I:only I:_x9"},
      {"a\xA0" "b\x85" "c", "I:a I:b I:c"},   // 0xA0 and 0x85 are white space
      {"\xC3\xA9t\xC3\xA9", "I:\xC3 O:\xA9 I:t\xC3 O:\xA9"},  // Latin-1 bytes, not UTF-8
      {"@ # $x", "O:@ O:# O:$ I:x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dumpTokens(tokenizeExpr(c.raw, 1)), c.want) << c.raw;
}

TEST(TwigExprTokenizer, LinesCountAcrossStringsAndEscapes) {
  struct Case {
    std::string raw;
    int line;
    std::string want;
  } cases[] = {
      {"a\n\n b", 1, "I:a@1 I:b@3"},
      {"'a\nb' c", 3, R"(S:"a\nb"@4 I:c@4)"},
      {"'a\\\nb' c", 1, R"(S:"a\\\nb"@2 I:c@2)"},  // an escaped line feed counts too
      {"x\n'open\nstring", 1, R"(I:x@1 S:"open\nstring"@3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(dumpTokens(tokenizeExpr(c.raw, c.line), true), c.want) << c.raw;
}

TEST(TwigExprTokenizer, UnescapeStringInOrder) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"(a\\b)", R"(a\b)"},
      {R"(\"\'\t\r\n)", "\"'\t\r\n"},
      {R"(\\n)", "\n"},  // backslash-backslash first, then the resulting backslash-n
      {R"(\x\u00e9\)", R"(\x\u00e9\)"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(unescapeString(c.in), c.want) << c.in;
}

// In the expected trees, numbers carry "#", strings are quoted, and "_" stands where no operand
// was found. That happens for "()", an empty input, a leading comma and a run of bare operators.
TEST(TwigExprParser, ExpressionTable) {
  struct Case {
    std::string raw, want;
  } cases[] = {
      // Operators vanish; their operands form a group.
      {"a ~ b", "(group a b)"},
      {"a == b", "(group a b)"},
      {"x ? 'y' : 'z'", R"((group x "y" "z"))"},
      {"not a and b in c", "(group not a and b in c)"},
      {"-1", "#1"},
      // Suffixes bind to the operand before them.
      {"user.name|upper", "(| (. user name) upper)"},
      {"x|default('y')|upper", R"((| (| x default "y") upper))"},
      {"forms.input('q', {size: 3})", R"((call (. forms input) "q" {size: #3}))"},
      {"a.b.c()", "(call (. (. a b) c))"},
      {"items[0]", "(index items #0)"},
      {"x[1:2]", "(index x (group #1 #2))"},
      {"f(a)(b)", "(call (call f a) b)"},
      {"'abc'|length", R"((| "abc" length))"},
      {"a.0", "(group a #0)"},  // "." without an identifier ends the suffixes
      {"x|", "x"},
      {"x|(y)", "(group x y)"},
      // Brackets.
      {"(a)", "a"},
      {"()", "_"},
      {"().x", "(. _ x)"},
      {"(a b", "(group a b)"},
      {"[1, 2,]", "[#1, #2]"},
      {"[a, [b, c]]", "[a, [b, c]]"},
      {"[", "[]"},
      {"{a}", "{a: _}"},
      {"{'a': b, (c): d, }", R"({"a": b, c: d})"},
      {"{a: b ? c : d}", "{a: (group b c d)}"},
      {"{:}", "{_: _}"},
      {"f(a, , b)", "(call f a b)"},
      {"foo(name = 'x')", R"((call foo (group name "x")))"},
      {"f(a]", "(call f a)"},
      // A top-level "," ends the expression.
      {"a, b", "a"},
      {", a", "_"},
      // Strings.
      {"'it\\'s'", R"("it's")"},
      {"'abc", R"("abc")"},
      {"'\\\\n'", R"("\n")"},
      {"'a' ~ \"b\"", R"((group "a" "b"))"},
      {"1.5", "#1.5"},
      {"1..5", "#1..5"},
      {"", "_"},
      {"== !=", "_"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.raw), c.want) << c.raw;
}

TEST(TwigExprParser, LinesOfExpressions) {
  auto e = parseExpression("a\n.b(\n'x'\n)|f", 5);
  ASSERT_TRUE(e.ok());
  auto filter = exprAs<filterExpr>(e->get());
  ASSERT_TRUE(filter);
  EXPECT_EQ(filter->Line(), 8);  // the filter name's line
  auto call = exprAs<callExpr>(filter->target.get());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->Line(), 6);  // the "(" line
  EXPECT_EQ(call->args[0]->Line(), 7);
  EXPECT_EQ(exprAs<memberExpr>(call->callee.get())->Line(), 6);  // the "." line

  auto group = parseExpression("\n'two\nlines' name", 1);
  ASSERT_TRUE(group.ok());
  auto g = exprAs<groupExpr>(group->get());
  ASSERT_TRUE(g);
  EXPECT_EQ(g->Line(), 3);  // a string token takes the line it ends on
  EXPECT_EQ(g->children[1]->Line(), 3);
}

TEST(TwigExprParser, SplitAndFindAtTopLevel) {
  // This splits into five parts. Commas inside parentheses, brackets and braces do not split, and
  // the trailing comma leaves an empty last part.
  auto tokens = tokenizeExpr("a, f(b, c), [d, e], {k: as},", 1);
  auto parts = splitTopLevel(tokens, ",");
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(dumpTokens(parts[0]), "I:a");
  EXPECT_EQ(dumpTokens(parts[1]), "I:f P:( I:b P:, I:c P:)");
  EXPECT_EQ(dumpTokens(parts[2]), "P:[ I:d P:, I:e P:]");
  EXPECT_EQ(dumpTokens(parts[3]), "P:{ I:k P:: I:as P:}");
  EXPECT_TRUE(parts[4].empty());
  // An empty token list still yields one empty part. A stray ")" does not drive the depth below
  // zero, so the later comma still splits.
  EXPECT_EQ(splitTopLevel({}, ",").size(), 1u);
  EXPECT_EQ(splitTopLevel(tokenizeExpr(") , a", 1), ",").size(), 2u);  // depth never below zero

  // In the list above, "as" appears only inside braces. In "f(as) as x" the tokens are f ( as ) as
  // x, so the top-level match is at index 4.
  EXPECT_EQ(findTopLevelIdentifier(tokens, "as"), -1);  // only inside braces
  EXPECT_EQ(findTopLevelIdentifier(tokenizeExpr("f(as) as x", 1), "as"), 4);
}

TEST(TwigExprParser, NestingPastTheBoundIsAnErrorNotACrash) {
  const int limit = maxNestingDepth;
  struct Case {
    std::string raw;
    bool ok;
  } cases[] = {
      {std::string(limit - 1, '(') + "a", true},
      {std::string(limit + 1, '(') + "a", false},
      {std::string(100000, '['), false},
      {std::string(100000, '{'), false},
      {"", true},  // a chain of limit-1 members, filled below
  };
  // The member chain is built in a loop because it is too long to write out. It is a followed by
  // limit-1 ".b" suffixes, and it must parse.
  cases[4].raw = "a";
  for (int i = 0; i < limit - 1; ++i) cases[4].raw += ".b";
  for (const auto& c : cases) {
    auto e = parseExpression(c.raw, 7);
    EXPECT_EQ(e.ok(), c.ok) << c.raw.substr(0, 20);
    if (!e.ok()) {
      EXPECT_EQ(e.error().message, "twig expression nested deeper than 256 levels at line 7");
    }
  }
  // 200000 alternating calls and members, and separately 200000 filters, must each come back as an
  // error rather than crash.
  std::string chain = "a";
  for (int i = 0; i < 200000; ++i) chain += i % 2 ? ".b" : "(x)";
  EXPECT_FALSE(parseExpression(chain, 1).ok());
  std::string filters = "a";
  for (int i = 0; i < 200000; ++i) filters += "|f";
  EXPECT_FALSE(parseExpression(filters, 1).ok());
}

}  // namespace
}  // namespace tarnwick::outline::twigext
