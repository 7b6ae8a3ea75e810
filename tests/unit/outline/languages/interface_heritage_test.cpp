/*
 * Tests two shared script-language helpers: one that blanks comments and literal text, and one
 * that reads interface headers and their extends lists. Each test is a table of input and expected
 * output, and the description is streamed into any failing check. In every blanking case the
 * output has the same length as the input and keeps its line feeds, so offsets and line numbers
 * still match. The header cases rebuild each declaration's name and parents by taking substrings
 * of the input at the offsets that findInterfaces returns.
 */
#include "outline/languages/interface_heritage.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::outline::scriptcommon {
namespace {

// The check passes only when interfacePatternError returns an empty string.
TEST(InterfaceHeritage, PatternCompiles) { EXPECT_EQ(interfacePatternError(), ""); }

// Comments and literal contents become spaces; code, quotes and line feeds stay in place.
TEST(InterfaceHeritage, BlanksCommentsAndStrings) {
  struct Case {
    const char* what;
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"line and block comments", "a // b\nc /* d\ne */ f", "a     \nc     \n     f"},
      {"quotes kept, escapes inside", R"(x = 'a\'b' + "c\"d";)", R"(x = '    ' + "    ";)"},
      {"a line feed ends an unterminated quote", "s = 'ab\ninterface", "s = '  \ninterface"},
      {"comment openers inside strings are text", "u = \"http://x\" /* c */", "u = \"        \"        "},
      {"template text blanked, substitutions are code", "t = `a ${f(`b`)} /* c */ ${ {k: 1} } d` // e",
       "t = `  ${f(` `)}         ${ {k: 1} }  `     "},
      {"template literals keep their line feeds", "`a\ninterface A extends B {\n`", "` \n                       \n`"},
      {"a backslash before a line end continues the literal", "x = 'a\\\ninterface A extends B {}';\ny",
       "x = '  \n                        ';\ny"},
      {"the same before CR LF", "x = \"a\\\r\nb\";", "x = \"   \n \";"},
      {"a regular expression is skipped whole", "r = /['\"/*]/g; // c", "r = /['\"/*]/g;     "},
      {"after a keyword too; a division is not one", "return /\"/.test(a) / 2 // c",
       "return /\"/.test(a) / 2     "},
  };
  // The streamed `what` names the failing case, because every case shares this single EXPECT_EQ.
  for (const auto& c : cases) EXPECT_EQ(blankCommentsAndStrings(c.in), c.out) << c.what;
}

// What the header reader takes for an extends list, as "Name: parent parent …".
TEST(InterfaceHeritage, ReadsHeaders) {
  struct Case {
    const char* what;
    const char* in;
    const char* want;  // one "Name: parents" per declaration, "; "-separated
  };
  // Only a parent's dotted name is reported, never its type arguments. For example, "B<C<[D, {e:
  // F<G>}]>>, H.I.J" gives the parents "B H.I.J". A ";" that is nested inside an object type is
  // allowed, but one at the top level of the arguments gives no parents.
  const std::vector<Case> cases = {
      {"none", "interface A {}", "A:"},
      {"export default", "export default interface A extends B {}", "A: B"},
      {"white space and line feeds between the parts", "interface A<T>\n  extends\tB.C ,\n D<T>\n{", "A: B.C D"},
      {"generic parameters with defaults and arrows", "interface A<T = (x: Y) => Z<W>, U extends {a: 1}> extends B {}",
       "A: B"},
      {"nested type arguments with object and tuple types", "interface A extends B<C<[D, {e: F<G>}]>>, H.I.J {}",
       "A: B H.I.J"},
      {"unbalanced brackets give nothing", "interface A extends B<C {\n}", "A:"},
      {"a statement end gives nothing", "interface A extends B<C; D> {}", "A:"},
      {"a member separator inside an object type argument", "export interface Provider<T> extends FunctionComponent<{ value: T; }> {}",
       "Provider: FunctionComponent"},
      {"and inside a parameter list of a function type", "interface A extends B<(x: { a: 1; }) => void> {}", "A: B"},
      {"a statement end after the object type still gives nothing", "interface A extends B<{ a: 1 }; C> {}", "A:"},
      {"a qualifier that is no name gives nothing", "interface A extends B[] {}", "A:"},
      {"an identifier that starts like the keyword", "interface A extendsX B {}", "A:"},
      {"end of text", "interface A extends B", "A:"},
      {"a declaration inside a string continued over a line end is text",
       "x = 'a\\\ninterface A extends B {}';\ninterface C extends D {}", "C: D"},
      {"two declarations", "interface A extends B {}\n  interface C extends A, D {}", "A: B; C: A D"},
  };
  for (const auto& c : cases) {
    const std::string_view in = c.in;
    std::string got;
    // Each declaration holds the offsets nameStart and nameEnd, and each parent holds start and
    // end, all measured into `in`, so substr reads the names directly from the input text.
    for (const auto& d : findInterfaces(in)) {
      // The "; " separator goes only between declarations. A declaration with no parents ends in a
      // bare "A:", which is the form the failing-header cases expect.
      if (!got.empty()) got += "; ";
      got.append(in.substr(d.nameStart, d.nameEnd - d.nameStart)).append(":");
      for (const auto& p : d.parents) got.append(" ").append(in.substr(p.start, p.end - p.start));
    }
    EXPECT_EQ(got, c.want) << c.what;
  }
}

}  // namespace
}  // namespace tarnwick::outline::scriptcommon
