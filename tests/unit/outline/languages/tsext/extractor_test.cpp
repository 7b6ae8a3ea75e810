/*
 * Runs the TypeScript extractor through the shared table runner. The runner checks each row's
 * combined Extract result against the expected symbol and relation lines, and requires the
 * separate symbol and relation calls to agree with that result. Every row expects src/app.ts as
 * the file, so a path written with backslashes must come back with slashes. The tests cover
 * identity, declarations, import, class and call relations, and interface inheritance.
 */
#include "outline/languages/tsext/extractor.h"

#include <gtest/gtest.h>

#include "../script_cases.h"

namespace tarnwick::outline::tsext {
namespace {

using scripttest::ScriptCase;

// The extractor claims the ts extension only, and its patterns must compile with an empty error.
TEST(TsExtractor, Identity) {
  EXPECT_EQ(patternError(), "");
  auto e = NewExtractor();
  EXPECT_EQ(e->Language(), "TypeScript");
  EXPECT_EQ(e->FileExtensions(), (std::vector<std::string>{"ts"}));
}

TEST(TsExtractor, Declarations) {
  const std::vector<ScriptCase> cases = {
      {"empty file", "src/app.ts", "", {}, {}},
      {"generic function; type arguments open calls", "src/app.ts",
       "export async function load<T>(id: string): Promise<T> {\n  return fetchIt<T>(id);\n}\n",
       {"function load:1"}, {"function load:1 -calls-> function Promise:1",
                           "function load:1 -calls-> function fetchIt:2"}},
      {"generators with the star anywhere", "src/app.ts", "export function* gen<T>(a: T) {}\nfunction *g2() {}\n",
       {"function gen:1", "function g2:2"}, {}},
      {"typed arrow function is a function, not a variable", "src/app.ts",
       "export const handler: Handler = async (event) => {\n};\nconst f: Fn = function () {};\n",
       {"function handler:1", "function f:3"}, {}},
      {"typed variable; no initialiser, no variable", "src/app.ts", "const total: number = 0;\nlet pending;\n",
       {"variable total:1"}, {}},
      {"abstract class, interface, generic alias, const enum", "src/app.ts",
       "export abstract class Base {\n}\nexport interface User {\n}\ntype Id<T> = string;\nexport const enum Color {\n}\n",
       {"type Base:1", "interface User:3", "type Id:5", "type Color:6"}, {}},
      {"one seen-set: classes before interfaces, aliases before enums", "src/app.ts",
       "interface Box {}\nclass Box {}\ntype Color = 1;\nconst enum Color {}\n", {"type Box:2", "type Color:3"}, {}},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/app.ts");
}

TEST(TsExtractor, Relations) {
  const std::vector<ScriptCase> cases = {
      {"import type and require", "src/app.ts",
       "import type { A } from './types'\nimport './side'\nconst fs = require('fs')\n", {"variable fs:3"},
       {"unknown src/app.ts:0 -imports-> unknown types:0 file=./types",
        "unknown src/app.ts:0 -imports-> unknown side:0 file=./side",
        "unknown src/app.ts:0 -imports-> unknown fs:0"}},
      {"generic extends keeps the bare parent; repeated clauses all count", "src/app.ts",
       "class Repo<T> extends Base<T> {\n}\nclass A extends B {}\nclass A extends B {}\n",
       {"type Repo:1", "type A:3"}, {"type Repo:1 -extends-> type Base:0", "type A:3 -extends-> type B:0",
                                 "type A:4 -extends-> type B:0"}},
      {"implements lists", "src/app.ts",
       "class Svc implements IOne, ns.ITwo {\n}\nclass Svc2 implements Handler<Event>, Other {\n}\n"
       "class Svc3<T> implements IOne {\n}\nclass Svc4 extends Base implements IFour {\n}\n"
       "class M implements\n  A,\n  B\n{\n}\n",
       {"type Svc:1", "type Svc2:3", "type Svc3:5", "type Svc4:7", "type M:9"},
       {"type Svc:1 -implements-> interface IOne:0", "type Svc:1 -implements-> interface ns.ITwo:0",
        "type Svc2:3 -implements-> interface Handler:0", "type Svc4:7 -implements-> interface IFour:0",
        "type M:9 -implements-> interface A:0", "type M:9 -implements-> interface B:0"}},
      {"comparisons and keywords are calls, recursion is not", "src/app.ts",
       "function f() { if (x < y) g(); f(); }\n", {"function f:1"}, {"function f:1 -calls-> function if:1",
                                                                   "function f:1 -calls-> function x:1",
                                                                   "function f:1 -calls-> function g:1"}},
      {"generic call", "src/app.ts", "function C() {\n  const [n] = useState<number>(0);\n}\n", {"function C:1"},
       {"function C:1 -calls-> function useState:2"}},
      {"CRLF line ends count by line feeds", "src/app.ts", "\r\nfunction a() {\r\n  b();\r\n}\r\n",
       {"function a:2"}, {"function a:2 -calls-> function b:3"}},
      {"backslashes in the path", "src\\app.ts", "import x from './x'\nclass P implements Q {}\n",
       {"type P:2"}, {"unknown src/app.ts:0 -imports-> unknown x:0 file=./x", "type P:2 -implements-> interface Q:0"}},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/app.ts");
}

// Interfaces inherit through their extends list; the relations follow everything else.
TEST(TsExtractor, InterfaceInheritance) {
  // A parent declared in the file resolves to it with its line, e.g. Base:1. Any other parent is
  // unknown, with the line its name is written on, so C is 4 and D is 5. An interface sharing a
  // class's name relates from the class symbol, type Box:1, and each pair appears once. Interface
  // relations and the ambient interface come after everything else. Constraints, comments, strings
  // and a header without a body give none.
  const std::vector<ScriptCase> cases = {
      {"parents of every shape: same-file interface, dotted, nested type arguments", "src/app.ts",
       "export interface Base {}\n"
       "interface Props<T extends object = {}> extends Base, React.HTMLAttributes<HTMLElement>, "
       "Map<string, Array<Set<T>>> {\n  a: T;\n}\n",
       {"interface Base:1", "interface Props:2"},
       {"interface Props:2 -extends-> interface Base:1",
        "interface Props:2 -extends-> unknown React.HTMLAttributes:2", "interface Props:2 -extends-> unknown Map:2"}},
      {"a header over several lines, an arrow type inside type arguments", "src/app.ts",
       "declare namespace NS {\n    interface A\n        extends B,\n            C<(x: number) => string>,\n"
       "            D {\n    }\n    interface B {}\n}\n",
       {"interface A:2", "interface B:7"},
       {"interface A:2 -extends-> interface B:7", "interface A:2 -extends-> unknown C:4",
        "interface A:2 -extends-> unknown D:5"}},
      {"an ambient interface no other pattern lists comes after every other symbol", "src/app.ts",
       "export declare interface Window extends EventTarget {}\nconst n = 1;\n", {"variable n:2",
                                                                                  "interface Window:1"},
       {"interface Window:1 -extends-> unknown EventTarget:1"}},
      {"the interface end is the symbol listed under its name; each pair once", "src/app.ts",
       "class Box {}\ninterface Box extends Shape {}\ninterface Box extends Shape, Sized {}\ninterface Shape {}\n",
       {"type Box:1", "interface Shape:4"},
       {"type Box:1 -extends-> interface Shape:4", "type Box:1 -extends-> unknown Sized:3"}},
      {"after imports, class inheritance and calls", "src/app.ts",
       "import x from './x'\ninterface I extends J {}\nclass K extends L {}\nfunction f() { g(); }\n",
       {"function f:4", "type K:3", "interface I:2"},
       {"unknown src/app.ts:0 -imports-> unknown x:0 file=./x", "type K:3 -extends-> type L:0",
        "function f:4 -calls-> function g:4", "interface I:2 -extends-> unknown J:2"}},
      {"not inheritance: comments, strings, constraints, a class header, a header without a body", "src/app.ts",
       "// interface C1 extends P1 {\n/* interface C2 extends P2 { */\n/**\n * interface C3 extends P3 {\n */\n"
       "const s = `\ninterface C4 extends P4 {\n`;\nconst t = \"interface C5 extends P5 {\";\n"
       "interface Gen<T extends Base> {\n}\nclass K extends Base {\n}\ninterface NoBody extends X\nlet y = 2;\n",
       {"type K:12", "interface C4:7", "interface Gen:10", "interface NoBody:14", "variable s:6", "variable t:9",
        "variable y:15"},
       {"type K:12 -extends-> type Base:0"}},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/app.ts");
}

}  // namespace
}  // namespace tarnwick::outline::tsext
