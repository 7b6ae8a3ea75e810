/*
 * Tests the Go lexer and parser directly. A token dump shows where semicolons are inserted. The
 * parser is given sources the Go toolchain accepts, sources whose first syntax or lexical error
 * must match the toolchain's position and wording, inputs nested beyond kMaxNesting, and one small
 * file whose identifier offsets are checked in source order. Error positions are 1-based
 * line:column, while tree nodes keep byte offsets that util::LineIndex turns into lines and
 * columns.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "outline/languages/goext/lexer.h"
#include "outline/languages/goext/syntax.h"
#include "util/line_index.h"

namespace tarnwick::outline::goext {
namespace {

using namespace std::literals;

// The tokens of a source, one word each: the literal text for literals, ";\n" for a semicolon
// inserted at a line end or at the end of the file, the token's own text otherwise.
std::string tokens(std::string_view src) {
  // next fills the one Token in place on every iteration. Eof ends the loop, so a semicolon
  // inserted at the end of the file is already printed by then.
  Lexer lex(src);
  Token t;
  std::string out;
  for (;;) {
    lex.next(t);
    if (t.tok == Tok::Eof) break;
    if (!out.empty()) out += ' ';
    // The newline flag separates an inserted semicolon from one written in the source, which is
    // printed through tokString as a plain ";".
    if (t.tok == Tok::Semicolon && t.newline)
      out += ";\\n";
    else if (isLiteral(t.tok))
      out += src.substr(t.pos, t.len);
    else
      out += tokString(t.tok);
  }
  return out;
}

// In "a +\nb", no semicolon follows + because an operator cannot end a statement, while the end of
// the file after b adds one. "func\nif\nvar\n{\n" gets none at all. ".." is expected as two '.'
// tokens, and "..." as one.
TEST(GoLexer, SemicolonsGoInAtLineEndsAfterTheTokensThatCanEndAStatement) {
  struct Case {
    const char* src;
    const char* want;
  };
  const Case cases[] = {
      // identifiers, literals of every form, the four keywords, ++ -- ) ] }
      {"a\nb", "a ;\\n b ;\\n"},
      {"1\n0x1F\n0o17\n0b1_0\n017\n1.5e3\n0x1p-2\n.5\n3i\n1_000", "1 ;\\n 0x1F ;\\n 0o17 ;\\n 0b1_0 ;\\n 017 ;\\n 1.5e3 ;\\n 0x1p-2 ;\\n .5 ;\\n 3i ;\\n 1_000 ;\\n"},
      {"'x'\n'\\n'\n'\\u00e9'\n\"s\\t\"\n`raw\nline`\n", "'x' ;\\n '\\n' ;\\n '\\u00e9' ;\\n \"s\\t\" ;\\n `raw\nline` ;\\n"},
      {"break\ncontinue\nfallthrough\nreturn\n", "break ;\\n continue ;\\n fallthrough ;\\n return ;\\n"},
      {"x++\ny--\nf()\na[0]\n{}\n", "x ++ ;\\n y -- ;\\n f ( ) ;\\n a [ 0 ] ;\\n { } ;\\n"},
      // no semicolon after operators, opening brackets, commas and the other keywords
      {"a +\nb", "a + b ;\\n"},
      {"f(\na,\n)", "f ( a , ) ;\\n"},
      {"func\nif\nvar\n{\n", "func if var {"},
      // comments: a line comment or a block comment reaching the line end ends the line
      {"a // c\nb", "a ;\\n b ;\\n"},
      {"a /* c */\nb", "a ;\\n b ;\\n"},
      {"a /* c\n */ b", "a ;\\n b ;\\n"},
      {"a /* c */ + b", "a + b ;\\n"},
      {"a /* c */ /* d */ // e\n", "a ;\\n"},
      {"x // end", "x ;\\n"},
      // a byte-order mark at the start is skipped; \r is white space
      {"\xEF\xBB\xBFpackage p\r\n", "package p ;\\n"},
      {"... . .. &^= <<= >>= &^ <- := != ~", "... . . . &^= <<= >>= &^ <- := != ~"},
      {"π := 1", "π := 1 ;\\n"},
  };
  // SCOPED_TRACE shows the failing source, since all cases run in one test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    EXPECT_EQ(tokens(c.src), c.want);
  }
}

// Each form of the language, in files the Go toolchain accepts.
TEST(GoParser, AcceptsEveryStatementExpressionAndTypeForm) {
  const char* sources[] = {
      // declarations
      "package p\nimport \"fmt\"\nimport (\n\tf \"fmt\"\n\t. \"os\"\n\t_ `embed`\n)\n",
      "package p\nconst (\n\tA = iota\n\tB\n\tC, D = 1, 2\n)\nvar x, y int = 1, 2\nvar z = []int{1}\n",
      "package p\ntype (\n\tT struct{ a, b int; *E; pkg.F \"tag\"; G[int] }\n\tA = T\n\tN [4]int\n\tM [N]int\n)\n",
      "package p\nfunc f()\nfunc (T) m() {}\nfunc (t *T) n(a, b int, c ...string) (r int, err error) { return }\n",
      // generics: parameter lists, constraints with ~ and |, instantiations
      "package p\nfunc Map[K comparable, V any](m map[K]V, f func(V) V) map[K]V { return nil }\n",
      "package p\ntype Number interface {\n\t~int | ~int64 | float64\n\tString() string\n}\n",
      "package p\ntype List[T any] struct{ next *List[T] }\nfunc (l *List[T]) Push(v T) {}\n",
      "package p\ntype P[T *C] struct{}\ntype Q[T *C,] struct{}\ntype R[T interface{ ~int }] []T\ntype S[T ~int | ~uint] T\n",
      "package p\ntype Pair[K comparable, V any] struct{}\nvar _ = Pair[string, int]{}\nvar f = Map[int, string]\n",
      "package p\nfunc g() { _ = Sum[int](1, 2); var x List[List[int]]; _ = x }\n",
      // statements
      "package p\nfunc f() {\n\tx := 1\n\tx += 2\n\tx++\n\tx--\n\tch <- x\n\t<-ch\n\tgo f()\n\tdefer f()\n}\n",
      "package p\nfunc f() {\n\tif x := 1; x > 0 {\n\t} else if y {\n\t} else {\n\t}\n}\n",
      "package p\nfunc f() {\n\tswitch x := v.(type) {\n\tcase int, string:\n\t\tfallthrough\n\tdefault:\n\t}\n}\n",
      "package p\nfunc f() {\n\tswitch {\n\tcase a > b:\n\t}\n\tswitch x {\n\t}\n\tswitch y := 1; y {\n\t}\n}\n",
      "package p\nfunc f() {\n\tselect {\n\tcase v := <-ch:\n\tcase v, ok = <-ch:\n\tcase ch <- 1:\n\tdefault:\n\t}\n}\n",
      "package p\nfunc f() {\n\tfor {\n\t}\n\tfor x < 3 {\n\t}\n\tfor i := 0; i < 3; i++ {\n\t}\n\tfor ;; {\n\t}\n}\n",
      "package p\nfunc f() {\n\tfor k, v := range m {\n\t}\n\tfor range 10 {\n\t}\n\tfor i = range s {\n\t}\n}\n",
      "package p\nfunc f() {\nL:\n\tfor {\n\t\tbreak L\n\t\tcontinue L\n\t\tgoto M\n\t}\nM:\nN:\n}\n",
      "package p\nfunc f() {\n\t{\n\t\tvar a int\n\t\tconst c = 1\n\t\ttype t int\n\t}\n\t;\n}\n",
      // expressions
      "package p\nvar a = -x + ^y*z&^w<<2 | q && !r || s == t != u <= v >= w < x > y % 3 / 2\n",
      "package p\nvar b = &T{a: 1, b: []int{1, 2}, c: map[string]int{\"k\": 1}, d: {1}}\n",
      "package p\nvar c = x.y.z(1)(2)[3][1:2][:][1:2:3].(T)\n",
      "package p\nvar d = func(a int) int { return a }(1)\nvar e = struct{ a int }{1}\nvar g = [...]int{1, 2}\n",
      "package p\nvar h = (*T).m\nvar i = []byte(\"s\")\nvar j = chan<- int(nil)\nvar k = <-chan int(nil)\nvar l = interface{}(nil)\n",
      "package p\nvar m = f(a...)\nvar n = make(map[string][]*T, 10)\nvar o = new(struct{})\n",
      "package p\nvar x = 'a' + '\\'' + '\\x41' + '\\101' + '\\u1234' + '\\U00101234'\nvar y = \"\\a\\b\\f\\n\\r\\t\\v\\\\\\\"\"\n",
      "package p\nfunc f() { if (T{}) == x {} ; for _ = range (T{}) {} }\n",
      // comments and a byte-order mark
      "\xEF\xBB\xBF// c\npackage /* x */ p // y\n/* z */",
  };
  for (const char* src : sources) {
    SCOPED_TRACE(src);
    // The error message is read only when parsing failed, because the result holds no error
    // otherwise.
    auto r = parseGo("f.go", src);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  }
}

// The first error: position and message, worded as the Go toolchain words them.
TEST(GoParser, ReportsTheFirstSyntaxErrorLikeTheGoToolchain) {
  struct Case {
    std::string_view src;
    const char* want;
  };
  const Case cases[] = {
      {"package p\nfunc f() {\n", "f.go:2:12: expected '}', found 'EOF'"},
      {"package p\nfunc f() { a b }\n", "f.go:2:14: expected ';', found b"},
      {"package p\nfunc f() { x := }\n", "f.go:2:17: expected operand, found '}'"},
      {"package p\nfunc f() { f(a\n) }\n", "f.go:2:15: missing ',' before newline in argument list"},
      {"package p\nvar x = []int{1\n}\n", "f.go:2:16: missing ',' before newline in composite literal"},
      {"package p\nfunc f(a int, b) {}\n", "f.go:2:8: mixed named and unnamed parameters"},
      {"package p\nfunc f[]() {}\n", "f.go:2:8: empty type parameter list"},
      {"package p\nfunc (T) m[P any]() {}\n", "f.go:2:11: method must have no type parameters"},
      {"package p\nfunc f() { if x {} else y }\n", "f.go:2:25: expected if statement or block, found y"},
      {"package p\nfunc f() { if {} }\n", "f.go:2:15: missing condition in if statement"},
      {"package p\nfunc f() { a, b }\n", "f.go:2:12: expected 1 expression"},
      {"package p\nfunc f() { a.b := 1 }\n", "f.go:2:12: expected identifier on left side of :="},
      {"package p\nfunc f() { go x }\n", "f.go:2:16: function must be invoked in go statement"},
      {"package p\nfunc f() { for a, b, c := range x {} }\n", "f.go:2:22: expected at most 2 expressions"},
      {"package p\nfunc f() { switch x = y.(type) {} }\n", "f.go:2:21: expected ':=', found '='"},
      {"package p\nfunc f() { if x = 1 {} }\n", "f.go:2:15: expected boolean expression, found assignment (missing parentheses around composite literal?)"},
      {"package p\nfunc f() { x[1::] }\n", "f.go:2:15: 2nd index required in 3-index slice"},
      {"package p\nvar x = [...]int(nil)\n", "f.go:2:10: expected array length, found '...'"},
      {"package p\nvar x = [...]int\n", "f.go:2:9: expected expression"},
      {"package p\nvar x = a = b\n", "f.go:2:11: expected '==', found '='"},
      {"package p\nimport \"\"\n", "f.go:2:8: invalid import path: \"\""},
      {"package p\nvar x\n", "f.go:2:5: missing variable type or initialization"},
      {"package p\nconst c int\n", "f.go:2:7: missing constant value"},
      {"package p\n}\n", "f.go:2:1: expected declaration, found '}'"},
      {"func f() {}\n", "f.go:1:1: expected 'package', found 'func'"},
      {"package p\nfunc f()\n{}\n", "f.go:3:1: unexpected semicolon or newline before {"},
      // lexical errors (where the toolchain also reports an error of its own parser at the same
  // place, it shows that one first)
      {"package p\nvar s = \"abc\n", "f.go:2:9: string literal not terminated"},
      {"package p\nvar s = `abc", "f.go:2:9: raw string literal not terminated"},
      {"package p\n/* c", "f.go:2:1: comment not terminated"},
      {"package p\nvar r = 'ab'\n", "f.go:2:9: illegal rune literal"},
      {"package p\nvar r = '\\q'\n", "f.go:2:11: unknown escape sequence"},
      {"package p\nvar n = 0x\n", "f.go:2:11: hexadecimal literal has no digits"},
      {"package p\nvar n = 09\n", "f.go:2:10: invalid digit '9' in octal literal"},
      {"package p\nvar n = 1__0\n", "f.go:2:11: '_' must separate successive digits"},
      {"package p\nvar n = 0x1.0\n", "f.go:2:14: hexadecimal mantissa requires a 'p' exponent"},
      {"package p\nvar # = 1\n", "f.go:2:5: illegal character U+0023 '#'"},
      {"package p\nvar s = \"\xff\"\n", "f.go:2:10: illegal UTF-8 encoding"},
      {"package p\nvar s = 1\x00\n"sv, "f.go:2:10: illegal character NUL"},
      {"package p\n\xEF\xBB\xBF\n", "f.go:2:1: illegal byte order mark"},
      {"package p\n//line f.go:x\n", "f.go:2:13: invalid line number: x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    auto r = parseGo("f.go", c.src);
    // ASSERT_FALSE ends the test at the first source the parser wrongly accepts.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.want);
  }
}

// Nesting is bounded: at the bound the parser reports an error of its own, never overflows.
TEST(GoParser, NestingBeyondTheBoundIsASyntaxError) {
  // Wraps inner in depth copies of open and close, so nested("(", "1", ")", 3) gives "(((1)))".
  // Type and unary forms pass an empty close, giving "[][][]int" or "^^^1".
  auto nested = [](const std::string& open, const std::string& inner, const std::string& close, int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  auto expr = [&](int d) { return "package p\nvar x = " + nested("(", "1", ")", d) + "\n"; };
  auto type = [&](int d) { return "package p\nvar x " + nested("[]", "int", "", d) + "\n"; };
  auto block = [&](int d) { return "package p\nfunc f() " + nested("{", "", "}", d) + "\n"; };
  auto literal = [&](int d) { return "package p\nvar x = T" + nested("{", "", "}", d) + "\n"; };
  auto unary = [&](int d) { return "package p\nvar x = " + nested("^", "1", "", d) + "\n"; };
  std::vector<std::pair<const char*, std::function<std::string(int)>>> forms = {
      {"parentheses", expr}, {"types", type}, {"blocks", block}, {"literal values", literal}, {"unary", unary}};
  for (auto& [name, make] : forms) {
    SCOPED_TRACE(name);
    // Ten levels under the bound must still parse, so the bound rejects only what lies beyond it.
    auto ok = parseGo("f.go", make(kMaxNesting - 10));
    EXPECT_TRUE(ok.ok()) << (ok.ok() ? "" : ok.error().message);
    // Both a few levels past the bound and a million levels must fail with the same nesting error.
    for (int depth : {kMaxNesting + 5, 1000000}) {
      auto deep = parseGo("f.go", make(depth));
      ASSERT_FALSE(deep.ok());
      // Only the message suffix is checked, since the position in front of it differs between
      // forms.
      EXPECT_NE(deep.error().message.find(": exceeded max nesting depth"), std::string::npos)
          << deep.error().message;
    }
  }
  // Long chains are no nesting: they parse in loops.
  std::string chain = "package p\nvar x = a";
  // 100000 repetitions of " + a.b(c)[0]" make a very long binary and postfix chain, and it must
  // parse.
  for (int i = 0; i < 100000; ++i) chain += " + a.b(c)[0]";
  EXPECT_TRUE(parseGo("f.go", chain + "\n").ok());
}

TEST(GoParser, TreeKeepsByteOffsetsAndSourceOrder) {
  std::string src = "package p\n\nfunc (s *S) M(a int) { f(a.b) }\n";
  auto r = parseGo("f.go", src);
  ASSERT_TRUE(r.ok()) << r.error().message;
  const SyntaxTree& t = *r;
  std::vector<std::string> idents;
  // The callback returns false at identifiers and true elsewhere. The expected list requires the
  // identifiers to be visited in the order they appear in the source.
  t.walk(t.root, [&](NodeId n) {
    if (t.kind(n) == NodeKind::Ident) idents.push_back(std::string(t.text(n)) + "@" + std::to_string(t[n].pos));
    return t.kind(n) != NodeKind::Ident;
  });
  EXPECT_EQ(idents, (std::vector<std::string>{"p@8", "s@17", "S@20", "M@23", "a@25", "int@27", "f@34", "a@36",
                                              "b@38"}));
  util::LineIndex lines(src);
  EXPECT_EQ(lines.lineOf(0), 1);
  EXPECT_EQ(lines.lineOf(11), 3);
  EXPECT_EQ(lines.lineCol(23).column, 13);
}

}  // namespace
}  // namespace tarnwick::outline::goext
