// PHP read by tokens for the scoped mode, and its resolver against pairs written by hand beside
// a small project (tests/fixtures/php-resolve/pairs.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "../../dump.h"
#include "outline/languages/laravelext/extractor.h"
#include "outline/languages/phpext/extractor.h"
#include "outline/manager.h"
#include "outline/names.h"

namespace tarnwick::outline::phpext {
namespace {

using testdump::dumpRelations;
using testdump::dumpSymbols;
using Lines = std::vector<std::string>;

// The symbol and relation dumps are written relative to this path.
constexpr const char* kPath = "src/a.php";

// A new scoped extractor is made for each call. On failure an empty extraction is returned, so the
// comparison below fails against empty lines instead of reading an error value.
FileExtraction readScoped(std::string_view content) {
  auto x = NewExtractor(ResolveMode::Scoped)->Extract(kPath, content);
  EXPECT_TRUE(x.ok());
  return x.ok() ? *x : FileExtraction{};
}

// A row names its trace, gives the PHP source and lists the dump lines it must produce, in order.
struct Case {
  const char* name;
  const char* content;
  Lines want;
};

// Braces, strings, heredocs and comments decide what a declaration belongs to.
TEST(PhpScopedReading, Symbols) {
  // The dump lines read "kind Name:line". A "pkg=" suffix appears only when the file declares a
  // namespace, as in the first row. Methods and class constants are named Class.member. The
  // stray-braces row shows that unbalanced input still yields the declarations before it.
  const Case cases[] = {
      {"two classes' methods of one name are two members",
       "<?php\nnamespace App\\Models;\nclass A {\n  public function save() {}\n}\nclass B {\n  function save() {}\n}\n",
       {"struct A:3 pkg=App\\Models", "method A.save:4 pkg=App\\Models", "struct B:6 pkg=App\\Models",
        "method B.save:7 pkg=App\\Models"}},
      {"a closing brace in a string, a comment or a heredoc closes nothing",
       "<?php\nclass A {\n  function f() { $s = '}'; $t = \"}\"; // }\n  /* } */ $h = <<<EOT\n  }\n  EOT;\n"
       "  $n = <<<'X'\n}\nX;\n  }\n  function g() {}\n}\nfunction top() {}\n",
       {"struct A:2", "method A.f:3", "method A.g:11", "function top:13"}},
      {"declarations inside text are none",
       "<?php\n// function fake() {}\n$s = 'class Hidden {}';\n$h = <<<EOT\nfunction inDoc() {}\nEOT;\n"
       "?>\n<p>function html() {}</p>\n<?php function real() {}\n",
       {"function real:9"}},
      {"enum, readonly class, a declaration after code on its line, class constants",
       "<?php\nenum Suit: string { case H = 'h'; const X = 1; public function label() {} }\n"
       "readonly class Val {} $x = 1; interface I { const Y = 2, Z = 3; }\n",
       {"struct Suit:2", "constant Suit.X:2", "method Suit.label:2", "struct Val:3", "interface I:3", "constant I.Y:3",
        "constant I.Z:3"}},
      {"stray closing braces and text left open run quietly to the end",
       "<?php\n}}) class A { function f() { $s = <<<EOT\nnever closed\n", {"struct A:2", "method A.f:2"}},
      {"closures are no symbols; an anonymous class's methods go by the name PHP gives the class",
       "<?php\nfunction make() {\n  $f = function () { return 1; };\n  return new class { public function run() {} };\n}\n",
       {"function make:2", "method class@anonymous.run:4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dumpSymbols(readScoped(c.content).symbols, kPath), c.want);
  }
}

TEST(PhpScopedReading, Relations) {
  // A chained call gives one line per link: $this->m()->g() yields $this.m and then .g, with the
  // receiver left empty. Grouped imports are expanded under their prefix, so F\{G, H as K} gives
  // F\G and F\H. The int hint and the `use function` line add nothing to the expected lines.
  const Case cases[] = {
      {"calls belong to the method whose braces hold them, closures included; constructs are no calls",
       "<?php\nclass A {\n  function f() {\n    $g = function () { helper(); };\n    if (isset($x)) { other(); }\n  }\n"
       "  function g() { $this->f(); }\n}\n",
       {"method A.f:3 -calls-> function helper:4", "method A.f:3 -calls-> function other:5",
        "method A.g:7 -calls-> method $this.f:7"}},
      {"receivers as written: static, parent, a class, a variable, a property, a call's result",
       "<?php\nclass A extends \\Base\\B implements I, J {\n  function f() {\n    static::a(); parent::b(); C::c();\n"
       "    $x->d(); $this->p->e(); $this->m()->g(); new D; $k = D::class;\n  }\n}\n",
       {"struct A:2 -extends-> struct \\Base\\B:2", "struct A:2 -implements-> interface I:2",
        "struct A:2 -implements-> interface J:2", "method A.f:3 -calls-> method static.a:4",
        "method A.f:3 -calls-> method parent.b:4", "method A.f:3 -calls-> method C.c:4",
        "method A.f:3 -calls-> method $x.d:5", "method A.f:3 -calls-> method $this.p.e:5",
        "method A.f:3 -calls-> method $this.m:5", "method A.f:3 -calls-> method .g:5",
        "method A.f:3 -calls-> struct D:5", "method A.f:3 -uses-> struct D:5"}},
      {"imports: plain, aliased, grouped, functions; type hints; attributes call nothing",
       "<?php\nuse A\\B, C\\D as E;\nuse F\\{G, H as K};\nuse function L\\m;\nclass X {\n"
       "  use T1, T2;\n  #[Attr(call())]\n  public function f(?B $b, int $n): E { return 1; }\n}\n",
       {"unknown src/a.php:0 -imports-> unknown B:0 file=A\\B", "unknown src/a.php:0 -imports-> unknown D:0 file=C\\D",
        "unknown src/a.php:0 -imports-> unknown G:0 file=F\\G", "unknown src/a.php:0 -imports-> unknown H:0 file=F\\H",
        "struct X:5 -uses-> type T1:6", "struct X:5 -uses-> type T2:6", "method X.f:8 -uses-> struct B:8",
        "method X.f:8 -uses-> struct E:8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dumpRelations(readScoped(c.content).relations, kPath), c.want);
  }
}

TEST(PhpScopedReading, EnclosingNamesTheBodyInEitherReading) {
  const std::string src = "<?php\nclass A {\n  function f() {\n    x();\n  }\n  function g() { y(); }\n}\n";
  // inClass is 8 bytes past the start of "class A", which lands on the class's opening brace. That
  // position is inside the class but outside either method.
  const size_t inF = src.find("x()"), inG = src.find("y()"), inClass = src.find("class A") + 8;
  // The third argument picks the reading. The scoped one names a method with its class, as A.f,
  // while the pattern one gives the bare f.
  FileAnalysis scoped(kPath, src, true), byPattern(kPath, src, false);
  ASSERT_NE(scoped.enclosing(inF), nullptr);
  EXPECT_EQ(scoped.enclosing(inF)->Name, "A.f");
  EXPECT_EQ(scoped.enclosing(inG)->Name, "A.g");
  // A position in a class but in no method body has no enclosing symbol.
  EXPECT_EQ(scoped.enclosing(inClass), nullptr);
  ASSERT_NE(byPattern.enclosing(inF), nullptr);
  EXPECT_EQ(byPattern.enclosing(inF)->Name, "f");
  EXPECT_EQ(byPattern.enclosing(inG)->Name, "g");
}

// --- The resolver on the fixture project ---------------------------------------------------

class PhpResolution : public ::testing::Test {
 protected:
  // The fixture directory is indexed once per test with only the scoped PHP extractor registered.
  // Both selecting the language and building must succeed before idx_ is set.
  void SetUp() override {
    m_ = NewOutlineManager(std::string(TARNWICK_FIXTURES) + "/php-resolve");
    m_->RegisterExtractor(NewExtractor(ResolveMode::Scoped));
    auto lang = m_->selectLanguage("php");
    ASSERT_TRUE(lang.ok());
    auto built = m_->buildProjectIndex(*lang);
    ASSERT_TRUE(built.ok());
    idx_ = built->index;
  }

  // Symbols are written as file#name, the form that the fixture's pair lines use.
  static std::string id(const Symbol& s) { return s.File + "#" + s.Name; }

  std::shared_ptr<const projectIndex> idx_;
  std::shared_ptr<OutlineManager> m_;
};

TEST_F(PhpResolution, EveryPairWrittenDownHolds) {
  // "from kind to" -> bound by scope (true) or only by name (false).
  std::map<std::string, bool> bound;
  // Every collected relation is visited. Its binding lists target indices and whether they were
  // bound by scope or only by name.
  for (uint32_t p = 0; p < idx_->collectedCount(); ++p) {
    const Relation& r = *idx_->collectedRelation(p);
    const auto b = idx_->binding(p);
    for (uint32_t t : b.targets) {
      // A pair enters the map as false. OR-ing in each binding keeps it true once any binding of
      // that same pair is scoped, and it stays false only when every binding was by name.
      auto [it, fresh] = bound.try_emplace(id(r.From) + " " + r.Kind + " " + id(idx_->target(t)), false);
      it->second = it->second || b.how == Bound::Scoped;
    }
  }
  std::ifstream in(std::string(TARNWICK_FIXTURES) + "/php-resolve/pairs.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  size_t checked = 0;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with "#" are skipped. Each remaining line is "from kind to",
    // split on white space.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string from, kind, to;
    fields >> from >> kind >> to;
    SCOPED_TRACE(line);
    ++checked;
    // A leading "!" means the pair must never be bound, and "~" means it must be bound only by
    // name. Without a mark, at least one binding must be scoped. The mark is stripped before the
    // lookup.
    const char mark = to[0];
    if (mark == '~' || mark == '!') to.erase(0, 1);
    auto it = bound.find(from + " " + kind + " " + to);
    if (mark == '!') EXPECT_EQ(it, bound.end()) << "an impossible pair is bound";
    else if (mark == '~') EXPECT_TRUE(it != bound.end() && !it->second) << "not bound by name alone";
    else EXPECT_TRUE(it != bound.end() && it->second) << "not bound by scope";
  }
  // This floor makes a truncated or unreadable pairs file fail instead of passing on a handful of
  // lines.
  EXPECT_GT(checked, 30u);
}

// The lookup accepts either "::" or "." between the class and the method. A namespace prefix
// narrows the match: "Eloquent\\Builder" keeps one of the two Builder classes. A leading backslash
// gives the full name. A bare "save" returns every symbol of that name in the fixture, four of
// them.
TEST_F(PhpResolution, AClassMethodIsFoundByEitherSeparator) {
  auto names = [&](std::string_view asked) {
    Lines out;
    for (uint32_t p : resolveSymbolName(*idx_, asked)) out.push_back(id(idx_->symbol(p)));
    return out;
  };
  EXPECT_EQ(names("Builder::where"), (Lines{"src/Eloquent/Builder.php#Builder.where", "src/Query/Builder.php#Builder.where"}));
  EXPECT_EQ(names("Builder.where"), names("Builder::where"));
  EXPECT_EQ(names("Eloquent\\Builder::where"), (Lines{"src/Eloquent/Builder.php#Builder.where"}));
  EXPECT_EQ(names("\\App\\Query\\Builder::where"), (Lines{"src/Query/Builder.php#Builder.where"}));
  EXPECT_EQ(names("save").size(), 4u);
}

// A route's action reaches its controller's method through the file's imports; a string action
// naming the class without its namespace reaches it by name, marked. The method shows its routes.
TEST(PhpResolutionFrameworks, ARouteActionReachesItsControllerMethod) {
  // Three files are read with the Laravel extractor: two UserController classes in different
  // namespaces, and a routes file that imports the App\Http one.
  std::vector<std::shared_ptr<const FileExtraction>> files;
  const auto laravel = laravelext::NewExtractor(ResolveMode::Scoped);
  for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
           {"app/Http/UserController.php",
            "<?php\nnamespace App\\Http;\nclass UserController {\n  public function index() {}\n"
            "  public function store() {}\n}\n"},
           {"app/Other/UserController.php",
            "<?php\nnamespace App\\Other;\nclass UserController {\n  public function index() {}\n}\n"},
           {"routes/web.php",
            "<?php\nuse App\\Http\\UserController;\nRoute::get('/users', [UserController::class, 'index']);\n"
            "Route::post('/users', 'UserController@store');\n"
            "Route::controller(UserController::class)->group(function () {\n  Route::get('/x', 'index');\n});\n"}}) {
    auto x = laravel->Extract(path, text);
    ASSERT_TRUE(x.ok());
    x->language = "Laravel";
    files.push_back(std::make_shared<const FileExtraction>(std::move(*x)));
  }
  projectIndex idx(files, ResolveMode::Scoped);
  Lines got;
  for (uint32_t p = 0; p < idx.collectedCount(); ++p) {
    const Relation& r = *idx.collectedRelation(p);
    // Only call relations whose source name begins with "Route::" are kept, which are the route
    // actions.
    if (r.From.Name.rfind("Route::", 0) != 0 || r.Kind != "calls") continue;
    const auto b = idx.binding(p);
    for (uint32_t t : b.targets)
      got.push_back(r.From.Name + " " + idx.target(t).File + "#" + idx.target(t).Name +
                    (b.how == Bound::ByName ? " (by name)" : ""));
  }
  // The array action and the controller group's 'index' reach App\Http through the import, bound
  // by scope. 'UserController@store' names the class without a namespace, so it binds by name and
  // is marked. No line reaches the App\Other controller.
  EXPECT_EQ(got, (Lines{"Route::get(/users) app/Http/UserController.php#UserController.index",
                        "Route::post(/users) app/Http/UserController.php#UserController.store (by name)",
                        "Route::get(/x) app/Http/UserController.php#UserController.index"}));
  // The reverse: the method lists its routes.
  for (uint32_t s = 0; s < idx.symbolCount(); ++s) {
    // Only the App\Http controller's index is checked. The App\Other one of the same name has no
    // routes.
    if (idx.symbol(s).Name != "UserController.index" || idx.symbol(s).File != "app/Http/UserController.php") continue;
    Lines routes;
    for (uint32_t p : idx.boundTo(s)) routes.push_back(idx.collectedRelation(p)->From.Name);
    EXPECT_EQ(routes, (Lines{"Route::get(/users)", "Route::get(/x)"}));
  }
}

}  // namespace
}  // namespace tarnwick::outline::phpext
