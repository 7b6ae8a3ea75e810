// The JavaScript family's scoped records and resolver on a small project of JavaScript,
// TypeScript and React files, against the pairs written by hand beside it
// (tests/fixtures/js-resolve/pairs.txt): every true pair is asserted, and nothing else is listed
// for the declarations named there, so an impossible pair fails as well as a missing one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "outline/languages/jsext/extractor.h"
#include "outline/languages/reactext/extractor.h"
#include "outline/languages/script_scoped.h"
#include "outline/languages/tsext/extractor.h"
#include "outline/manager.h"
#include "outline/renderer.h"
#include "../dump.h"
#include "../tree_record.h"

namespace fs = std::filesystem;

namespace tarnwick::outline {
namespace {

using Lines = std::vector<std::string>;

// Every manager in these tests reads the js-resolve project under the fixture root, which also
// holds pairs.txt.
const fs::path kFixture = fs::path(TARNWICK_FIXTURES) / "js-resolve";

// Each test starts from a fresh manager in scoped mode. A test that needs another mode calls use
// again, which replaces m_, so nothing registered under the earlier mode stays.
class ScriptResolution : public ::testing::Test {
 protected:
  void SetUp() override { use(ResolveMode::Scoped); }

  // A manager of the mode with the extractors built for it.
  void use(ResolveMode mode) {
    // The manager and all three extractors get the same mode, so a test never mixes records of one
    // mode with resolution of the other.
    m_ = NewOutlineManager(kFixture.string());
    m_->SetResolveMode(mode);
    m_->RegisterExtractor(jsext::NewExtractor(mode));
    m_->RegisterExtractor(tsext::NewExtractor(mode));
    m_->RegisterExtractor(reactext::NewExtractor(mode));
  }

  // The relations of the declaration `name` in `file`, as pairs.txt writes them.
  Lines pairs(const std::string& name, const std::string& file) {
    // Depth 0 keeps each tree to the declaration itself. The relation list asks for calls and
    // extends in both directions but uses only outward, which matches the lines pairs.txt may hold
    // for one declaration.
    QueryOptions o;
    o.depth = 0;
    o.relations = {"calls", "calledBy", "extends", "extendedBy", "uses"};
    auto q = m_->PrepareSymbol(name, "", "", o);
    EXPECT_TRUE(q.ok());
    Lines out;
    if (!q.ok()) return out;
    bool found = false;
    // Several declarations may share a name across files, so only nodes in the requested file
    // count. If more than one matches, their lines are joined into one list.
    for (const auto& node : treesOf(*q, o)) {
      if (node.symbol.File != file || node.symbol.Name != name) continue;
      found = true;
      EXPECT_NE(node.notes, nullptr);
      for (std::string& line : notedRelations(node, false)) out.push_back(std::move(line));
    }
    // When nothing matched, the empty list returned also fails the caller's comparison unless the
    // expected block is empty too.
    EXPECT_TRUE(found) << name << " is no symbol of " << file;
    return out;
  }

  std::shared_ptr<OutlineManager> m_;
};

// pairs.txt is read as blocks. A line "== name file" opens a block, and each later line that is
// neither empty nor starting with # is an expected relation of it. Lines before the first header
// are dropped. For example, "== f a.js" followed by two relation lines yields one Expect holding
// those two lines.
TEST_F(ScriptResolution, EveryTruePairAndNoOther) {
  std::ifstream in(kFixture / "pairs.txt");
  ASSERT_TRUE(in.good());
  struct Expect {
    std::string name, file;
    Lines want;
  };
  std::vector<Expect> all;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("== ", 0) == 0) {
      std::istringstream head(line.substr(3));
      Expect e;
      // Name and file are the first two whitespace-separated words; anything after them is
      // ignored.
      head >> e.name >> e.file;
      all.push_back(std::move(e));
    } else if (!all.empty()) {
      all.back().want.push_back(line);
    }
  }
  // More than ten blocks are required, so an empty or misread pairs file cannot pass with nothing
  // checked.
  ASSERT_GT(all.size(), 10u);
  for (auto& e : all) {
    SCOPED_TRACE(e.name + " in " + e.file);
    Lines got = pairs(e.name, e.file);
    // Sorting both sides makes order irrelevant while duplicates still count: a pair reported
    // twice must be listed twice.
    std::sort(got.begin(), got.end());
    std::sort(e.want.begin(), e.want.end());
    EXPECT_EQ(got, e.want);
  }
}

// In name mode the file's nodes are only the pattern symbols, the nested inner function among
// them, and no class member appears as a method entry.
TEST_F(ScriptResolution, NameModeListsNoMembers) {
  use(ResolveMode::Name);
  QueryOptions o;
  o.depth = 0;
  auto q = m_->PrepareFile("src/store.js", "", o);
  ASSERT_TRUE(q.ok());
  Lines names;
  for (const auto& node : treesOf(*q, o)) names.push_back(node.symbol.Kind + " " + node.symbol.Name);
  EXPECT_EQ(names, (Lines{"function refresh", "function apply", "function outer", "function inner", "type Store", "type Cache", "variable helpers", "variable re"}));
}

// The scoped records of single files: which body a call belongs to, and what the class
// members are, where the line patterns cannot tell.
TEST(ScriptScopedRecords, BodiesAndMembers) {
  // symbols holds what scoped mode adds beyond name mode, as "kind Name:line". calls holds every
  // calls relation of the scoped result, in the order reported.
  struct Case {
    const char* name;
    const char* file;
    const char* code;
    Lines symbols;  // members and classes the reader adds, after the pattern symbols
    Lines calls;    // "From -> To (kind)"
  };
  // In the first case the top-level run() gives no relation, and h() is credited to the nested g,
  // not to f. The anonymous callback passed to map gets no body of its own, so its i() is credited
  // to f, and map, called after a dot, is reported as a method.
  const Case cases[] = {
      {"top-level code after a function calls nothing; a nested declared function calls for itself, a callback for its function",
       "a.js", "function f() {\n  function g() { h(); }\n  [1].map(function () { i(); });\n}\nrun();\n", {},
       {"g -> h (function)", "f -> map (method)", "f -> i (function)"}},
      {"members with modifiers, accessors, computed and private names; a field's initialiser calls nothing",
       "a.ts",
       "class A extends B<T> implements C {\n  private static async load<T>(x: T): Promise<T> { return go(x); }\n"
       "  get size() { return count(); }\n  #secret() { this.#hidden(); }\n  [key]() { skip(); }\n"
       "  field = make();\n  handler = async (e: Event): Promise<void> => { this.load(e); };\n  abstract m(): void;\n}\n",
       {"method A.load:2", "method A.size:3", "method A.#secret:4", "method A.handler:7",
        "method A.m:8"},
       {"A.load -> go (function)", "A.size -> count (function)", "A.#secret -> this.#hidden (method)",
        "A.handler -> this.load (method)"}},
      {"strings, templates, regular expressions and comments hold no braces or calls", "a.js",
       "class K {\n  a() {\n    const s = '}' + \"{\" + `${x('}')} }`;\n    const r = /[}]\\//g; // }\n    /* } */ b();\n  }\n"
       "  c() { d(); }\n}\n",
       {"method K.a:2", "method K.c:7"},
       {"K.a -> x (function)", "K.a -> b (function)", "K.c -> d (function)"}},
      {"object-literal methods and async arrows are no calls; `this` inside a function expression is not the class's",
       "a.js",
       "class P {\n  m() {\n    const o = { f(a) { g(); } };\n    run(async (x) => x);\n"
       "    list.forEach(function () { this.n(); });\n  }\n}\n",
       {"method P.m:2"},
       {"P.m -> g (function)", "P.m -> run (function)", "P.m -> list.forEach (method)", "P.m -> n (method)"}},
      {"a class bound to a variable and a function bound to an export", "a.js",
       "const Q = class extends R {\n  go() { this.up(); }\n};\nexports.z = function () {\n  y();\n};\n",
       {"method Q.go:2"}, {"Q.go -> this.up (method)", "z -> y (function)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.file;
    // A .ts name selects the TypeScript extractor; every other name here is JavaScript.
    const bool ts = path.ends_with(".ts");
    auto of = [&](ResolveMode mode) {
      return ts ? std::shared_ptr<SymbolExtractor>(tsext::NewExtractor(mode))
                : std::shared_ptr<SymbolExtractor>(jsext::NewExtractor(mode));
    };
    // Extracting the same code in both modes lets addedAfter isolate the symbols only scoped mode
    // contributes, such as "method A.load:2". The calls are taken from the scoped result alone.
    auto base = of(ResolveMode::Name)->Extract(path, c.code);
    auto scoped = of(ResolveMode::Scoped)->Extract(path, c.code);
    ASSERT_TRUE(base.ok() && scoped.ok());
    const Lines added = testdump::dumpSymbols(testdump::addedAfter(base->symbols, scoped->symbols), path);
    EXPECT_EQ(added, c.symbols);
    Lines calls;
    for (const auto& r : scoped->relations)
      if (r.Kind == kinds::Calls) calls.push_back(r.From.Name + " -> " + r.To.Name + " (" + r.To.Kind + ")");
    EXPECT_EQ(calls, c.calls);
  }
}

// Each fact prints as import or export, then owner, member and the quoted module. For an import
// the owner is the local name and the member is what the module gives, so { a as b } becomes
// "import b a './m'". For an export the owner is the exported name, and an export with no source
// module has ''.
TEST(ScriptScopedRecords, ImportsAndExportsBecomeFacts) {
  const std::string code =
      "import D, { a as b, c } from './m';\nimport * as ns from \"../n\";\nimport type { T } from './t';\n"
      "const r = require('./r');\nconst { x, y: z } = require('./s');\nexport { b as e, q } from './u';\n"
      "export * from './v';\nexport * as w from './w';\nexport default function main() {}\nmodule.exports = { k, l: main };\n";
  auto scoped = jsext::NewExtractor(ResolveMode::Scoped)->Extract("a.js", code);
  ASSERT_TRUE(scoped.ok());
  Lines facts;
  for (const auto& f : scoped->facts.toVector())
    facts.push_back(std::string(f.what == DeclFact::What::Import ? "import " : "export ") + f.owner + " " + f.member +
                    " '" + f.type + "'");
  EXPECT_EQ(facts, (Lines{"import D default './m'", "import b a './m'", "import c c './m'", "import ns * '../n'",
                          "import T T './t'", "import r * './r'", "import x x './s'", "import z y './s'",
                          "export e b './u'", "export q q './u'", "export * * './v'", "export w * './w'",
                          "export default main ''", "export k k ''", "export l main ''"}));
  // A module re-exported from gets an import relation of its own.
  Lines imported;
  // Import relations follow statement order, one per module string including the three re-export
  // sources; module.exports and export default add none.
  for (const auto& r : scoped->relations)
    if (r.Kind == kinds::Imports) imported.push_back(r.To.File);
  EXPECT_EQ(imported, (Lines{"./m", "../n", "./t", "./r", "./s", "./u", "./v", "./w"}));
}

}  // namespace
}  // namespace tarnwick::outline

namespace tarnwick::outline {
namespace {

// Broken code is read to its end: an answer for every file, members up to where it breaks.
TEST(ScriptScopedRecords, BrokenCodeIsReadToTheEnd) {
  // Twenty thousand unclosed braces followed by as many unclosed parentheses; every extractor must
  // still answer ok.
  const std::string deep = "function f() {\n" + std::string(20000, '{') + "g();\n" + std::string(20000, '(');
  const std::pair<const char*, std::string> cases[] = {
      {"unclosed class", "class A {\n  m() { n(); \n"},
      {"stray closing braces", "}\n}\nclass B {\n  m() {}\n}\n}}\n"},
      {"unterminated template and regular expression", "class C {\n  m() { `${ x( `; /[/; }\n}\n"},
      {"nesting far deeper than any program", deep},
      {"keywords where names belong", "class extends { static static() {} get get() {} set() {} }\nfunction (\n"},
  };
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(name);
    // All three scoped extractors read each case under the one name a.tsx, and each must return
    // ok.
    for (const auto& e : {std::shared_ptr<SymbolExtractor>(jsext::NewExtractor(ResolveMode::Scoped)),
                          std::shared_ptr<SymbolExtractor>(tsext::NewExtractor(ResolveMode::Scoped)),
                          std::shared_ptr<SymbolExtractor>(reactext::NewExtractor(ResolveMode::Scoped))}) {
      auto scoped = e->Extract("a.tsx", code);
      EXPECT_TRUE(scoped.ok());
    }
  }
  auto b = jsext::NewExtractor(ResolveMode::Scoped)->Extract("a.js", cases[1].second);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(testdump::dumpSymbols(b->symbols, "a.js"), (Lines{"type B:3", "method B.m:4"}));
}

}  // namespace
}  // namespace tarnwick::outline
