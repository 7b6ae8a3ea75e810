#include "outline/languages/jsext/extractor.h"

#include <gtest/gtest.h>

#include "script_dump.h"

namespace tarnwick::outline::jsext {
namespace {

using scripttest::ScriptCase;

// The pattern error must be empty, and the extensions must be exactly js, mjs and cjs, in that
// order.
TEST(JsExtractor, Identity) {
  EXPECT_EQ(patternError(), "");
  auto e = NewExtractor();
  EXPECT_EQ(e->Language(), "JavaScript");
  EXPECT_EQ(e->FileExtensions(), (std::vector<std::string>{"js", "mjs", "cjs"}));
}

TEST(JsExtractor, Declarations) {
  // Empty strings stand for no declarations and no relations, as in the empty-file case. In the
  // ordering case, functions come first (A@4, then f@3), then types, then variables, so source
  // order does not decide output order.
  const std::vector<ScriptCase> cases = {
      {"empty file", "src/app.js", "", "", ""},
      {"exported async generator", "src/app.js", "export default async function* gen(a) {\n  yield a;\n}\n",
       "function gen@1", ""},
      {"every placement of the generator star; functionx( is a call", "src/app.js",
       "function* a() {}\nfunction *b() {}\nfunction * c() {}\nfunction*d() {}\nasync function* e() {}\n"
       "functionx() {}\n",
       "function a@1; function b@2; function c@3; function d@4; function e@5", "e@5 calls functionx@6"},
      {"arrow function is a function, not a variable", "src/app.js", "const add = (a, b) => a + b;\n",
       "function add@1", ""},
      {"function expression through the second alternative", "src/app.js",
       "let handler = async function () {}\n", "function handler@1", ""},
      {"variables need an initialiser not opening with a brace", "src/app.js",
       "const limit = 5;\nconst config ={\n};\nvar name;\n", "variable limit@1", ""},
      {"passes in order: functions, bound functions, classes, variables", "src/app.js",
       "const v = 1;\nclass K {}\nconst f = x => x;\nfunction A() {}\nclass A {}\n",
       "function A@4; function f@3; type K@2; variable v@1", ""},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/app.js");
}

TEST(JsExtractor, Relations) {
  // "imports [pkg/]" has nothing before its brackets because the specifier ends in a slash, and
  // the name is what follows the last slash. The repeated "class A extends B" is listed once.
  // "subclass Q extends R" and the class expression "class Y extends Z" give no extends relation.
  // With "src\\app.js", the import keeps its specifier "./x" as written.
  const std::vector<ScriptCase> cases = {
      {"imports and requires, each specifier once, split at the last slash", "src/app.js",
       "import React, { useState } from 'react'\nimport util from \"./lib/util.js\"\nconst fs = require('fs')\n"
       "x=require('y')\nimport again from 'react'\nimport {\n  a,\n  b,\n} from 'pkg/'\n",
       "variable fs@3", "imports react[react]; imports util.js[./lib/util.js]; imports fs[fs]; imports [pkg/]"},
      {"extends clauses, dotted parents, a repeated pair once", "src/app.js",
       "class A extends B {}\nclass C extends D {}\nclass Foo extends React.Component {\n}\nclass A extends B {}\n",
       "type A@1; type C@2; type Foo@3",
       "A@1 extends B; C@2 extends D; Foo@3 extends React.Component"},
      {"an extends clause before any class declaration is dropped", "src/app.js",
       "const X = class Y extends Z {};\nclass W {}\n", "type W@2; variable X@1", ""},
      {"parameters are in the body, recursion and repeats are left out", "src/app.js",
       "function f(a = g()) { f(); h(); h(); if (a) {} }\n", "function f@1", "f@1 calls g@1; f@1 calls h@1; f@1 calls if@1"},
      {"keywords, methods and constructors count; top-level code joins the function above", "src/app.js",
       "function run() {\n  for (;;) {}\n  obj.save();\n  new Foo();\n}\nsetup();\nfunction next() {}\n",
       "function run@1; function next@7",
       "run@1 calls for@2; run@1 calls save@3; run@1 calls Foo@4; run@1 calls setup@6"},
      {"arrow functions never call", "src/app.js", "const a = () => b();\nconst c = () => { d(); };\n",
       "function a@1; function c@2", ""},
      {"CRLF line ends count by line feeds", "src/app.js", "\r\nfunction a() {\r\n  b();\r\n}\r\n",
       "function a@2", "a@2 calls b@3"},
      {"bytes that are not UTF-8", "src/app.js", "\xff\xfe\nfunction a(\xc3) { b(\xff); }\n", "function a@2",
       "a@2 calls b@2"},
      {"imports after white space of every kind, requires after white space only, class headers inside a word, "
       "names after \"$\" and before a vertical tab",
       "src/app.js",
       "\n \f\n\rimport a from 'a'\nx\trequire('b')\nrequire('c')\nfoo(require('d'))\nsubclass Q extends R {}\n"
       "class S extends T {}\nfunction f() { $g( ); h\v(); a$b(); 9c(); }\n",
       "function f@9; type S@8", "imports a[a]; imports b[b]; imports c[c]; S@8 extends T; f@9 calls g@9; f@9 calls a$b@9"},
      {"backslashes in the path", "src\\app.js", "import x from './x'\nfunction a() { b(); }\n",
       "function a@2", "imports x[./x]; a@2 calls b@2"},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/app.js");
}

// Functions exported the CommonJS way are functions and callers; what the other patterns
// report stays as it is, and the additions come after it.
TEST(JsExtractor, CommonJsExports) {
  // "module.exports = function" and "foo.exports.y" are not exports. "exports.x = make(function ()
  // {})" and strings or comments that contain the pattern give nothing either. top's relations run
  // on through b@5 and c@8, because only a declared function or the next export ends a body, and
  // "function@4" comes from reading "function (" as a call. run@2 shows that the export still
  // records its calls, even though only the line-1 declaration of run is listed.
  const std::vector<ScriptCase> cases = {
      {"every function form", "src/app.js",
       "exports.a = function (x) {\n  g(x);\n};\nmodule.exports.b = async function named() {};\n"
       "  exports.c = function* () {};\nexports.d = (x, y) => x;\nexports.e = async x => x;\n"
       "module.exports.f = async (x) => {\n  await h();\n};\n",
       "function a@1; function b@4; function c@5; function d@6; function e@7; function f@8",
       "a@1 calls g@2; f@8 calls h@9"},
      {"not a function export: values, calls, other objects, comments, strings", "src/app.js",
       "exports.version = \"1.0\";\nexports.x = make(function () {});\nfoo.exports.y = function () {};\n"
       "module.exports = function () {};\n// exports.z = function () {};\nconst s = \"exports.w = () => 1\";\n"
       "exports.functional = functional;\n",
       "variable s@6", ""},
      {"a body ends at the next export or function declaration; a declared function's does not", "src/app.js",
       "function top() {\n  a();\n}\nexports.one = function () {\n  b();\n};\nexports.two = () => {\n  c();\n};\n"
       "function tail() {\n  d();\n}\n",
       "function top@1; function tail@10; function one@4; function two@7",
       "top@1 calls a@2; top@1 calls function@4; top@1 calls b@5; top@1 calls c@8; tail@10 calls d@11; "
       "one@4 calls b@5; two@7 calls c@8"},
      {"a name listed before keeps its entry; the export is still a caller", "src/app.js",
       "function run() {}\nexports.run = function () {\n  step();\n};\n", "function run@1",
       "run@1 calls function@2; run@1 calls step@3; run@2 calls step@3"},
  };
  scripttest::runScriptCases(*NewExtractor(), cases, "src/app.js");
}

}  // namespace
}  // namespace tarnwick::outline::jsext
