/*
 * Checks the TypeScript extractor against tables of source snippets. One test pins the language
 * name and the file extensions. The other two run declaration cases and relation cases through
 * runScriptCases, which compares each case's output with the expected text.
 */
#include "outline/languages/tsext/extractor.h"

#include <gtest/gtest.h>

#include "script_dump.h"

namespace tarnwick::outline::tsext {
namespace {

using scripttest::ScriptCase;

// patternError must report an empty string before anything else is checked, and the extractor
// claims only the "ts" extension.
TEST(TsExtractor, Identity) {
  EXPECT_EQ(patternError(), "");
  auto e = NewExtractor();
  EXPECT_EQ(e->Language(), "TypeScript");
  EXPECT_EQ(e->FileExtensions(), (std::vector<std::string>{"ts"}));
}

TEST(TsExtractor, Declarations) {
  // Each case holds a name, a path, the source text, the expected symbols and the expected
  // relations. Symbols are written as "kind name@line" and both lists are joined by "; ". An empty
  // source gives empty text for both lists.
  const std::vector<ScriptCase> cases = {
      {"empty file", "src/app.ts", "", "", ""},
      {"generic function; type arguments open calls", "src/app.ts",
       "export async function load<T>(id: string): Promise<T> {\n  return fetchIt<T>(id);\n}\n",
       "function load@1", "load@1 calls Promise@1; load@1 calls fetchIt@2"},
      {"generators with the star anywhere", "src/app.ts", "export function* gen<T>(a: T) {}\nfunction *g2() {}\n",
       "function gen@1; function g2@2", ""},
      {"typed arrow function is a function, not a variable", "src/app.ts",
       "export const handler: Handler = async (event) => {\n};\nconst f: Fn = function () {};\n",
       "function handler@1; function f@3", ""},
      {"typed variable; no initialiser, no variable", "src/app.ts", "const total: number = 0;\nlet pending;\n",
       "variable total@1", ""},
      {"abstract class, interface, generic alias, const enum", "src/app.ts",
       "export abstract class Base {\n}\nexport interface User {\n}\ntype Id<T> = string;\nexport const enum Color {\n}\n",
       "type Base@1; interface User@3; type Id@5; type Color@6", ""},
      {"one seen-set: classes before interfaces, aliases before enums", "src/app.ts",
       "interface Box {}\nclass Box {}\ntype Color = 1;\nconst enum Color {}\n", "type Box@2; type Color@3", ""},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/app.ts");
}

TEST(TsExtractor, Relations) {
  const std::vector<ScriptCase> cases = {
      {"import type and require", "src/app.ts",
       "import type { A } from './types'\nimport './side'\nconst fs = require('fs')\n", "variable fs@3",
       "imports types[./types]; imports side[./side]; imports fs[fs]"},
      {"generic extends keeps the bare parent; repeated clauses all count", "src/app.ts",
       "class Repo<T> extends Base<T> {\n}\nclass A extends B {}\nclass A extends B {}\n",
       "type Repo@1; type A@3", "Repo@1 extends Base; A@3 extends B; A@4 extends B"},
      {"implements lists", "src/app.ts",
       "class Svc implements IOne, ns.ITwo {\n}\nclass Svc2 implements Handler<Event>, Other {\n}\n"
       "class Svc3<T> implements IOne {\n}\nclass Svc4 extends Base implements IFour {\n}\n"
       "class M implements\n  A,\n  B\n{\n}\n",
       "type Svc@1; type Svc2@3; type Svc3@5; type Svc4@7; type M@9",
       "Svc@1 implements IOne; Svc@1 implements ns.ITwo; Svc2@3 implements Handler; Svc4@7 implements IFour; "
       "M@9 implements A; M@9 implements B"},
      {"comparisons and keywords are calls, recursion is not", "src/app.ts",
       "function f() { if (x < y) g(); f(); }\n", "function f@1", "f@1 calls if@1; f@1 calls x@1; f@1 calls g@1"},
      {"generic call", "src/app.ts", "function C() {\n  const [n] = useState<number>(0);\n}\n", "function C@1",
       "C@1 calls useState@2"},
      {"CRLF line ends count by line feeds", "src/app.ts", "\r\nfunction a() {\r\n  b();\r\n}\r\n",
       "function a@2", "a@2 calls b@3"},
      {"backslashes in the path", "src\\app.ts", "import x from './x'\nclass P implements Q {}\n",
       "type P@2", "imports x[./x]; P@2 implements Q"},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/app.ts");
}

}  // namespace
}  // namespace tarnwick::outline::tsext
