#include "outline/languages/laravelext/extractor.h"

#include <gtest/gtest.h>

#include "outline/languages/phpext/extractor.h"
#include "../../dump.h"

namespace tarnwick::outline::laravelext {
namespace {

using testdump::addedAfter;
using testdump::dumpRelations;
using testdump::dumpSymbols;
using Lines = std::vector<std::string>;

// Given with backslashes, stored with slashes.
const std::string kIn = R"(routes\web.php)";
const std::string kOut = "routes/web.php";

struct Case {
  const char* name;
  std::string content;
  Lines symbols;    // added after the PHP symbols
  Lines relations;  // added after the PHP relations
};

void check(const Case& c) {
  const auto php = phpext::NewExtractor();
  const auto ex = NewExtractor();
  auto phpSyms = php->ExtractSymbols(kIn, c.content);
  auto syms = ex->ExtractSymbols(kIn, c.content);
  ASSERT_TRUE(syms.ok()) << c.name;
  EXPECT_EQ(dumpSymbols(addedAfter(*phpSyms, *syms), kOut), c.symbols) << c.name;
  auto phpRels = php->ExtractRelations(kIn, c.content);
  auto rels = ex->ExtractRelations(kIn, c.content);
  ASSERT_TRUE(rels.ok()) << c.name;
  EXPECT_EQ(dumpRelations(addedAfter(*phpRels, *rels), kOut), c.relations) << c.name;
}

TEST(LaravelExtractor, Cases) {
  const Case cases[] = {
      {"route with a controller action",
       "<?php\nRoute::get('/users', [UserController::class, 'index']);",
       {"function Route::get(/users):2"},
       {"function Route::get(/users):2 -calls-> method UserController::index:0"}},
      {"an action whose controller starts with a backslash is not found",
       R"(Route::post("/orders", [\App\Controllers\OrderController::class, 'store']);)",
       {"function Route::post(/orders):1"},
       {}},
      {"a route reaches the actions that follow it; qualified controllers are shortened",
       "Route::get('/a', [AController::class, 'index']);\n"
       R"(Route::get('/b', [App\Http\BController::class, 'show']);)",
       {"function Route::get(/a):1", "function Route::get(/b):2"},
       {"function Route::get(/a):1 -calls-> method AController::index:0",
        "function Route::get(/a):1 -calls-> method BController::show:0",
        "function Route::get(/b):2 -calls-> method BController::show:0"}},
      {"repeated registration: one symbol, every action relation kept",
       "Route::get('/a', [A::class, 'x']);\nRoute::get('/a', [A::class, 'x']);\n",
       {"function Route::get(/a):1"},
       {"function Route::get(/a):1 -calls-> method A::x:0", "function Route::get(/a):1 -calls-> method A::x:0",
        "function Route::get(/a):2 -calls-> method A::x:0"}},
      {"registrations without an array action, or without a quoted first argument",
       "Route::resource('photos', PhotoController::class);\n"
       "Route::get('/x', fn () => view('home'));\n"
       "Route::group('', function () {});\n"
       "Route::match(['get', 'post'], '/x', fn () => 1);\n"
       "Route::view('/x', 'welcome');\n",
       {"function Route::resource(photos):1", "function Route::get(/x):2", "function Route::group():3"},
       {}},
      {"artisan signature",
       "class SendMail extends Command {\n    protected $signature = 'mail:send {user} {--queue}';\n}\n",
       {"constant artisan:mail:send {user} {--queue}:2"},
       {}},
      {"relationships: the return must come before any closing brace",
       "class User {\n"
       "    public function posts(): HasMany\n"
       "    {\n"
       "        return $this->hasMany(Post::class);\n"
       "    }\n"
       "    public function team()\n"
       "    {\n"
       "        if ($x) { $y = 1; }\n"
       "        return $this->belongsTo(Team::class);\n"
       "    }\n"
       "    public function roles() { return $this->belongsToMany(Role::class); }\n"
       "}\n",
       {"function posts(hasMany):2", "function roles(belongsToMany):11"},
       {}},
      {"bindings with a quoted abstract, once each",
       "$this->app->singleton('cache', fn () => new Cache());\n"
       "$this->app->bind(Foo::class, Bar::class);\n"
       "$this->app->bind('cache', X::class);\n"
       "$this->app->scoped(\"auth\", Y::class);\n",
       {},
       {"unknown routes/web.php:0 -uses-> type cache:0", "unknown routes/web.php:0 -uses-> type auth:0"}},
      {"middleware by quoted name, once; a binding of the same name is listed too",
       "Route::get('/x', [A::class, 'b'])->middleware('auth');\n"
       "Route::get('/y', [A::class, 'c'])->middleware(['auth', 'verified']);\n"
       "$r->middleware('auth');\n"
       "$this->app->instance('auth', $guard);\n",
       {"function Route::get(/x):1", "function Route::get(/y):2"},
       {"function Route::get(/x):1 -calls-> method A::b:0", "function Route::get(/x):1 -calls-> method A::c:0",
        "function Route::get(/y):2 -calls-> method A::c:0", "unknown routes/web.php:0 -uses-> type auth:0",
        "unknown routes/web.php:0 -uses-> type auth:0"}},
  };
  for (const auto& c : cases) check(c);
}

TEST(LaravelExtractor, ActionWindowEndsThreeHundredBytesAfterTheRegistration) {
  // The registration match ends after the comma; the action match ends at its closing quote.
  const std::string route = "Route::get('/a',";
  const std::string action = "[A::class, 'b'";
  check({"action ending on the last byte of the window", route + std::string(300 - action.size(), ' ') + action + "]);",
         {"function Route::get(/a):1"},
         {"function Route::get(/a):1 -calls-> method A::b:0"}});
  check({"action ending one byte past the window", route + std::string(301 - action.size(), ' ') + action + "]);",
         {"function Route::get(/a):1"},
         {}});
}

TEST(LaravelExtractor, PatternsCompile) { EXPECT_TRUE(patternsCompiled()); }

}  // namespace
}  // namespace tarnwick::outline::laravelext
