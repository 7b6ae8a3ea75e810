// The fallback extractor: definitions, assignments and calls found line by line.
#include <gtest/gtest.h>

#include "outline/languages/generic/extractor.h"

namespace tarnwick::outline::generic {
namespace {

// Renders each symbol as Name/Kind@File:Line plus a trailing space, in the order the extractor
// returns them, so no symbols gives an empty string. The path passed in is "s\\x.py", yet every
// expected File reads s/x.py, so the backslash comes back as a slash.
std::string symbols(const std::string& path, const std::string& content) {
  std::string out;
  auto found = Extractor().ExtractSymbols(path, content);
  for (const auto& s : *found)
    out += s.Name + "/" + s.Kind + "@" + s.File + ":" + std::to_string(s.Line) + " ";
  return out;
}

// Renders each relation as the source's name and line, the kind, then the target's
// name/kind:line@file, each followed by "; ". The source's kind and file are left out.
std::string relations(const std::string& path, const std::string& content) {
  std::string out;
  auto found = Extractor().ExtractRelations(path, content);
  for (const auto& r : *found)
    out += r.From.Name + ":" + std::to_string(r.From.Line) + " " + r.Kind + " " + r.To.Name + "/" + r.To.Kind + ":" +
           std::to_string(r.To.Line) + "@" + r.To.File + "; ";
  return out;
}

// All three pattern getters must report ok. The extractor names itself "Generic" and claims no
// file extensions.
TEST(GenericExtractor, PatternsCompile) {
  EXPECT_TRUE(reFuncDef().ok());
  EXPECT_TRUE(reVarAssign().ok());
  EXPECT_TRUE(reFuncCall().ok());
  Extractor e;
  EXPECT_EQ(e.Language(), "Generic");
  EXPECT_TRUE(e.FileExtensions().empty());
}

TEST(GenericExtractor, Cases) {
  struct Case {
    const char* name;
    std::string content;
    const char* symbols;
    const char* relations;
  } cases[] = {
      {"python file", "def load(path):\n    return open(path)\n\ndef main():\n    data = load(path)\n",
       "load/function@s/x.py:1 main/function@s/x.py:4 data/variable@s/x.py:5 ",
       "load:1 calls open/function:2@s/x.py; main:4 calls load/function:5@s/x.py; main:4 assigns data/variable:5@s/x.py; "},
      {"a call alone on its line is a definition and ends the body",
       "function run() {\n  setup();\n  x = go(1) + go(2)\n}\n",
       "run/function@s/x.py:1 setup/function@s/x.py:2 x/variable@s/x.py:3 ",
       "setup:2 calls go/function:3@s/x.py; setup:2 assigns x/variable:3@s/x.py; "},
      {"self call", "function run() { run(); }\n", "run/function@s/x.py:1 ", ""},
      {"assignment after empty lines starts at the first of them", "a()\n\n\n  total = 1\n",
       "a/function@s/x.py:1 total/variable@s/x.py:2 ", "a:1 assigns total/variable:2@s/x.py; "},
      {"== counts as an assignment; $ is dropped", "x == 1\n$total = 0\nmy $n := 2\n",
       "x/variable@s/x.py:1 total/variable@s/x.py:2 n/variable@s/x.py:3 ", ""},
      {"assigned first, defined later: one function symbol", "cb = 1\nfunc cb() {\n  cb = 2\n}\n",
       "cb/function@s/x.py:2 ", ""},
      {"keywords are not filtered", "if (x) {\n  y = while (z)\n}\n",
       "if/function@s/x.py:1 y/variable@s/x.py:2 ", "if:1 calls while/function:2@s/x.py; if:1 assigns y/variable:2@s/x.py; "},
      {"modifiers and repeated callees", "export async function f(a) {\n  return g(a) + g(b) + h (c)\n}\n",
       "f/function@s/x.py:1 ", "f:1 calls g/function:2@s/x.py; f:1 calls h/function:2@s/x.py; "},
      {"not text at all", std::string("\xFF\x00\x01(", 4), "", ""},
      {"invalid bytes inside a line", "def f():\n  v = \xFFg(1)\n",
       "f/function@s/x.py:1 v/variable@s/x.py:2 ", "f:1 calls g/function:2@s/x.py; f:1 assigns v/variable:2@s/x.py; "},
  };
  // SCOPED_TRACE and the streamed name both label a failure with the case, so one bad case does
  // not hide the others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(symbols("s\\x.py", c.content), c.symbols) << c.name;
    EXPECT_EQ(relations("s\\x.py", c.content), c.relations) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick::outline::generic
