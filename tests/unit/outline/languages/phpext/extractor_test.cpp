/*
 * Tests the PHP extractor with one case table for `ExtractSymbols` and one for `ExtractRelations`,
 * each dumped and compared line for line against the fixed path. Further tests cover backslashed
 * paths, empty and binary input, and pattern compilation. The expectations show symbols grouped by
 * kind rather than in source order, a name listed once at its first declaration, and calls kept
 * once per caller.
 */
#include "outline/languages/phpext/extractor.h"

#include <gtest/gtest.h>

#include "../../dump.h"

namespace tarnwick::outline::phpext {
namespace {

using testdump::dumpRelations;
using testdump::dumpSymbols;
using Lines = std::vector<std::string>;

// The path given to every extraction and dump in the tables; the file symbol in relations carries
// it as its name.
constexpr const char* kPath = "src/a.php";

// One named input and the exact dump lines expected for it; the same shape serves both tables.
struct Case {
  const char* name;
  const char* content;
  Lines want;
};

TEST(PhpExtractor, Symbols) {
  // `readonly` classes give no symbol. Traits are types, and a modifier on its own line gives the
  // declaration that modifier's line. Constants follow structs and functions whatever their
  // position. Declarations must start a line, after blanks, carriage returns or form feeds.
  const Case cases[] = {
      {"abstract and final classes, not readonly",
       "abstract class Repo {}\nfinal class Box {}\nreadonly class Val {}\n",
       {"struct Repo:1", "struct Box:2"}},
      {"interface and trait", "interface Shape {}\ntrait Loggable {}\n", {"interface Shape:1", "type Loggable:2"}},
      {"method with modifiers",
       "<?php\nclass A {\n    public static function make(array $a) {\n    }\n}\n",
       {"struct A:2", "function make:3"}},
      {"modifier on its own line gives the modifier's line", "<?php\n  public\n  function run() {}\n",
       {"function run:2"}},
      {"constants in kind order; define after blank lines keeps its own line",
       "const VERSION = '1.0';\nclass C {\n    private const LIMIT = 10;\n}\n\n\ndefine('APP_ROOT', __DIR__);\n",
       {"struct C:2", "constant VERSION:1", "constant LIMIT:3", "constant APP_ROOT:7"}},
      {"a name is listed once, with its first kind and line",
       "class A {\n  function __construct() {}\n}\nclass B {\n  public function __construct() {}\n}\n"
       "class Foo {\n  function Foo() {}\n}\n",
       {"struct A:1", "struct B:4", "struct Foo:7", "function __construct:2"}},
      {"declarations must start a line", "$x = 'class Hidden'; echo function_exists('f');\n", {}},
      {"define after blank lines at the text's start, carriage returns and form feeds included; other d-lines",
       "\n \r\n\f\ndefine('A', 1);\ndo {} while (0);\ndefault:\n  define(\"B\", 2);\n \fdefine('C', 3);\n\r define('D', 4);\n",
       {"constant A:4", "constant B:7", "constant C:8", "constant D:9"}},
  };
  // The same extractor object handles every case, so results must not depend on earlier calls.
  const auto ex = NewExtractor();
  for (const auto& c : cases) {
    auto got = ex->ExtractSymbols(kPath, c.content);
    // A failed `ASSERT` returns from the whole `TEST` and skips the remaining cases.
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(dumpSymbols(*got, kPath), c.want) << c.name;
  }
}

TEST(PhpExtractor, Relations) {
  // Only literal include paths become imports, and `__DIR__` concatenations do not. A qualified
  // `use` imports its short name and uses the whole statement. A comma list is used but not
  // imported. Fully qualified parents give no `extends`. Calls include keywords and builtins such
  // as if, array, isset, function and fn, but a function calling itself is left out. A call is
  // attributed to the nearest preceding declaration.
  const Case cases[] = {
      {"inclusions of literal paths, once each",
       "<?php\nrequire_once __DIR__ . '/x.php';\nrequire_once 'lib/x.php';\ninclude(\"a.php\");\ninclude 'lib/x.php';\n",
       {"unknown src/a.php:0 -imports-> unknown lib/x.php:0",
        "unknown src/a.php:0 -imports-> unknown a.php:0"}},
      {"aliased import: short name imported, whole statement used",
       R"(<?php
use App\Models\User as U;
)",
       {R"(unknown src/a.php:0 -imports-> unknown User:0 file=App\Models\User)",
        R"(unknown src/a.php:0 -uses-> type App\Models\User as U:0)"}},
      {"imports and uses de-duplicated per block; a list is no import",
       R"(<?php
use App\Models\User;
use App\Models\User;
use Foo, Bar;
)",
       {R"(unknown src/a.php:0 -imports-> unknown User:0 file=App\Models\User)",
        R"(unknown src/a.php:0 -uses-> type App\Models\User:0)", "unknown src/a.php:0 -uses-> type Foo:0",
        "unknown src/a.php:0 -uses-> type Bar:0"}},
      {"extends a qualified parent, but not a fully qualified one",
       R"(class Post extends Eloquent\Model {}
class Old extends \Eloquent\Model {}
)",
       {"struct Post:1 -extends-> struct Model:0"}},
      {"extends and implements, lists over several lines",
       R"(<?php

class A extends B implements C, \Ns\D {
}
class E implements
    F,
    G
{
}
)",
       {"struct A:3 -extends-> struct B:0", "struct A:3 -implements-> interface C:0",
        "struct A:3 -implements-> interface D:0", "struct E:5 -implements-> interface F:0",
        "struct E:5 -implements-> interface G:0"}},
      {"trait use: one relation per trait and file; a single trait also reads as an import",
       "class A {\n    use HasFactory, Notifiable;\n}\nclass B {\n    use HasFactory;\n}\n",
       {"unknown src/a.php:0 -imports-> unknown HasFactory:0",
        "unknown src/a.php:0 -uses-> type HasFactory:0", "unknown src/a.php:0 -uses-> type Notifiable:0"}},
      {"calls: keywords count, recursion does not", "function f() { g(); f(); if (x) {} }",
       {"function f:1 -calls-> function g:1", "function f:1 -calls-> function if:1"}},
      {"calls: every call form, once per caller, from the parameter list to the next declaration",
       R"(<?php
helper();
class S {
    public function run(array $opts = array()) {
        $this->save();
        Foo::bar();
        $x = new Foo();
        $handler($x);
        save();
        isset($x);
        $cb = function ($y) {};
    }
    function save() { return fn() => 1; }
}
)",
       {"function run:4 -calls-> function array:4", "function run:4 -calls-> function save:5",
        "function run:4 -calls-> function bar:6", "function run:4 -calls-> function Foo:7",
        "function run:4 -calls-> function handler:8", "function run:4 -calls-> function isset:10",
        "function run:4 -calls-> function function:11", "function save:13 -calls-> function fn:13"}},
      {"calls: a name after an invalid byte or \"$\" counts, one before an invalid byte, after a digit or "
       "before a vertical tab does not",
       "function f() { a\xff(); \xff" "b(); 9c(); d\v(); e\r\n(); $g(); }\n",
       {"function f:1 -calls-> function b:1", "function f:1 -calls-> function e:1",
        "function f:1 -calls-> function g:2"}},
      {"the same method in two classes keeps each declaration's line as caller",
       "class A {\n  function boot() { a(); }\n}\nclass B {\n  function boot() { b(); }\n}\n",
       {"function boot:2 -calls-> function a:2", "function boot:5 -calls-> function b:5"}},
  };
  // The relation table reuses one extractor, as the symbol table does.
  const auto ex = NewExtractor();
  for (const auto& c : cases) {
    auto got = ex->ExtractRelations(kPath, c.content);
    ASSERT_TRUE(got.ok()) << c.name;
    EXPECT_EQ(dumpRelations(*got, kPath), c.want) << c.name;
  }
}

// Both the symbol and relation dumps are checked against the slash path, so neither output may
// keep a backslash.
TEST(PhpExtractor, BackslashesInThePathBecomeSlashes) {
  const auto ex = NewExtractor();
  const std::string in = R"(app\Models\Post.php)";
  const std::string out = "app/Models/Post.php";
  // This text gives one line of each relation kind, so that each kind's stored path is checked.
  const char* text = "<?php\nrequire 'b.php';\nclass Post extends Model {\n  function f() { g(); }\n}\n";
  auto syms = ex->ExtractSymbols(in, text);
  EXPECT_EQ(dumpSymbols(*syms, out), (Lines{"struct Post:3", "function f:4"}));
  auto rels = ex->ExtractRelations(in, text);
  EXPECT_EQ(dumpRelations(*rels, out),
            (Lines{"unknown app/Models/Post.php:0 -imports-> unknown b.php:0",
                   "struct Post:3 -extends-> struct Model:0", "function f:4 -calls-> function g:4"}));
}

// The binary text is given an explicit length, which keeps the bytes after its embedded zero byte
// that a plain C-string view would drop.
TEST(PhpExtractor, EmptyAndBinaryTextsGiveNothing) {
  const auto ex = NewExtractor();
  for (std::string_view text : {std::string_view(""), std::string_view("\xff\xfe\x00\x01 \x80", 7)}) {
    // The results are dereferenced without an ok check, so both calls are expected to succeed on
    // this input as well.
    EXPECT_TRUE(ex->ExtractSymbols(kPath, text)->empty());
    EXPECT_TRUE(ex->ExtractRelations(kPath, text)->empty());
  }
}

// The PHP patterns are expected to report no error, given as an empty string.
TEST(PhpExtractor, PatternsCompile) { EXPECT_EQ(patternError(), ""); }

}  // namespace
}  // namespace tarnwick::outline::phpext
