#include "outline/languages/jsext/extractor.h"

#include <gtest/gtest.h>

#include "../script_cases.h"

namespace tarnwick::outline::jsext {
namespace {

using scripttest::ScriptCase;

// The extensions are compared as an ordered vector, so listing the same three in a different order
// fails this test.
TEST(JsExtractor, Identity) {
  EXPECT_EQ(patternError(), "");
  auto e = NewExtractor();
  EXPECT_EQ(e->Language(), "JavaScript");
  EXPECT_EQ(e->FileExtensions(), (std::vector<std::string>{"js", "mjs", "cjs"}));
}

TEST(JsExtractor, Declarations) {
  const std::vector<ScriptCase> cases = {
      {"empty file", "src/app.js", "", {}, {}},
      {"exported async generator", "src/app.js", "export default async function* gen(a) {\n  yield a;\n}\n",
       {"function gen:1"}, {}},
      {"every placement of the generator star; functionx( is a call", "src/app.js",
       "function* a() {}\nfunction *b() {}\nfunction * c() {}\nfunction*d() {}\nasync function* e() {}\n"
       "functionx() {}\n",
       {"function a:1", "function b:2", "function c:3", "function d:4", "function e:5"},
       {"function e:5 -calls-> function functionx:6"}},
      {"arrow function is a function, not a variable", "src/app.js", "const add = (a, b) => a + b;\n",
       {"function add:1"}, {}},
      {"function expression through the second alternative", "src/app.js",
       "let handler = async function () {}\n", {"function handler:1"}, {}},
      {"variables need an initialiser not opening with a brace", "src/app.js",
       "const limit = 5;\nconst config ={\n};\nvar name;\n", {"variable limit:1"}, {}},
      {"passes in order: functions, bound functions, classes, variables", "src/app.js",
       "const v = 1;\nclass K {}\nconst f = x => x;\nfunction A() {}\nclass A {}\n",
       {"function A:4", "function f:3", "type K:2", "variable v:1"}, {}},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/app.js");
}

TEST(JsExtractor, Relations) {
  // For the imports, the second 'react' adds nothing. "./lib/util.js" is named util.js, after its
  // last slash, with file= keeping the full specifier, and 'pkg/' ends in a slash, so its name is
  // empty. Neither "x=require('y')" nor "foo(require('d'))" counts as an import. For the calls, a
  // default parameter's call is recorded, the recursive f() and the second h() are dropped, and
  // keywords such as "if" and "for" count as called names. Code after run's closing brace, such as
  // setup(), is still charged to run. "$g( )" yields g, while "h\v()" and "9c()" yield nothing.
  const std::vector<ScriptCase> cases = {
      {"imports and requires, each specifier once, split at the last slash", "src/app.js",
       "import React, { useState } from 'react'\nimport util from \"./lib/util.js\"\nconst fs = require('fs')\n"
       "x=require('y')\nimport again from 'react'\nimport {\n  a,\n  b,\n} from 'pkg/'\n",
       {"variable fs:3"}, {"unknown src/app.js:0 -imports-> unknown react:0",
                         "unknown src/app.js:0 -imports-> unknown util.js:0 file=./lib/util.js",
                         "unknown src/app.js:0 -imports-> unknown fs:0",
                         "unknown src/app.js:0 -imports-> unknown :0 file=pkg/"}},
      {"extends clauses, dotted parents, a repeated pair once", "src/app.js",
       "class A extends B {}\nclass C extends D {}\nclass Foo extends React.Component {\n}\nclass A extends B {}\n",
       {"type A:1", "type C:2", "type Foo:3"},
       {"type A:1 -extends-> type B:0", "type C:2 -extends-> type D:0",
        "type Foo:3 -extends-> type React.Component:0"}},
      {"an extends clause before any class declaration is dropped", "src/app.js",
       "const X = class Y extends Z {};\nclass W {}\n", {"type W:2", "variable X:1"}, {}},
      {"parameters are in the body, recursion and repeats are left out", "src/app.js",
       "function f(a = g()) { f(); h(); h(); if (a) {} }\n", {"function f:1"}, {"function f:1 -calls-> function g:1",
                                                                              "function f:1 -calls-> function h:1",
                                                                              "function f:1 -calls-> function if:1"}},
      {"keywords, methods and constructors count; top-level code joins the function above", "src/app.js",
       "function run() {\n  for (;;) {}\n  obj.save();\n  new Foo();\n}\nsetup();\nfunction next() {}\n",
       {"function run:1", "function next:7"},
       {"function run:1 -calls-> function for:2", "function run:1 -calls-> function save:3",
        "function run:1 -calls-> function Foo:4", "function run:1 -calls-> function setup:6"}},
      {"arrow functions never call", "src/app.js", "const a = () => b();\nconst c = () => { d(); };\n",
       {"function a:1", "function c:2"}, {}},
      {"CRLF line ends count by line feeds", "src/app.js", "\r\nfunction a() {\r\n  b();\r\n}\r\n",
       {"function a:2"}, {"function a:2 -calls-> function b:3"}},
      {"bytes that are not UTF-8", "src/app.js", "\xff\xfe\nfunction a(\xc3) { b(\xff); }\n", {"function a:2"},
       {"function a:2 -calls-> function b:2"}},
      {"imports after white space of every kind, requires after white space only, class headers inside a word, "
       "names after \"$\" and before a vertical tab",
       "src/app.js",
       "\n \f\n\rimport a from 'a'\nx\trequire('b')\nrequire('c')\nfoo(require('d'))\nsubclass Q extends R {}\n"
       "class S extends T {}\nfunction f() { $g( ); h\v(); a$b(); 9c(); }\n",
       {"function f:9", "type S:8"}, {"unknown src/app.js:0 -imports-> unknown a:0",
                                  "unknown src/app.js:0 -imports-> unknown b:0",
                                  "unknown src/app.js:0 -imports-> unknown c:0",
                                  "type S:8 -extends-> type T:0", "function f:9 -calls-> function g:9",
                                  "function f:9 -calls-> function a$b:9"}},
      {"backslashes in the path", "src\\app.js", "import x from './x'\nfunction a() { b(); }\n",
       {"function a:2"},
       {"unknown src/app.js:0 -imports-> unknown x:0 file=./x", "function a:2 -calls-> function b:2"}},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/app.js");
}

// Functions exported the CommonJS way are functions and callers; what the other patterns
// report stays as it is, and the additions come after it.
TEST(JsExtractor, CommonJsExports) {
  // A function exported this way is declared at its export line. Its body ends at the next export
  // or function declaration, but a declared function's body does not, so top collects b and c as
  // well. It also collects "function", because "exports.one = function (" reads as a call there.
  // "function$x(1)" and "function_y(2)" are calls, not exports. When an earlier declaration
  // already has the name run, only that line-1 entry is kept, but the export still gives "run:2
  // -calls-> step:3".
  const std::vector<ScriptCase> cases = {
      {"every function form", "src/app.js",
       "exports.a = function (x) {\n  g(x);\n};\nmodule.exports.b = async function named() {};\n"
       "  exports.c = function* () {};\nexports.d = (x, y) => x;\nexports.e = async x => x;\n"
       "module.exports.f = async (x) => {\n  await h();\n};\n",
       {"function a:1", "function b:4", "function c:5", "function d:6", "function e:7", "function f:8"},
       {"function a:1 -calls-> function g:2", "function f:8 -calls-> function h:9"}},
      {"not a function export: values, calls, other objects, comments, strings", "src/app.js",
       "exports.version = \"1.0\";\nexports.x = make(function () {});\nfoo.exports.y = function () {};\n"
       "module.exports = function () {};\n// exports.z = function () {};\nconst s = \"exports.w = () => 1\";\n"
       "exports.functional = functional;\n",
       {"variable s:6"}, {}},
      {"a name right after the keyword is a call of another function", "src/app.js",
       "exports.f = function$x(1);\nexports.g = function_y(2);\nexports.h = function $ok(a) {};\n"
       "exports.i = function*gen() {};\nexports.j = function() {};\n",
       {"function h:3", "function i:4", "function j:5"}, {}},
      {"a body ends at the next export or function declaration; a declared function's does not", "src/app.js",
       "function top() {\n  a();\n}\nexports.one = function () {\n  b();\n};\nexports.two = () => {\n  c();\n};\n"
       "function tail() {\n  d();\n}\n",
       {"function top:1", "function tail:10", "function one:4", "function two:7"},
       {"function top:1 -calls-> function a:2", "function top:1 -calls-> function function:4",
        "function top:1 -calls-> function b:5", "function top:1 -calls-> function c:8",
        "function tail:10 -calls-> function d:11", "function one:4 -calls-> function b:5",
        "function two:7 -calls-> function c:8"}},
      {"a name listed before keeps its entry; the export is still a caller", "src/app.js",
       "function run() {}\nexports.run = function () {\n  step();\n};\n", {"function run:1"},
       {"function run:1 -calls-> function function:2", "function run:1 -calls-> function step:3",
        "function run:2 -calls-> function step:3"}},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/app.js");
}

}  // namespace
}  // namespace tarnwick::outline::jsext
