/*
 * Tests the Laravel extractor by running it and the plain PHP extractor on the same path and text,
 * then comparing only what `addedAfter` returns as added after the PHP results. The table cases
 * and the window test go through `check`, which does this first for symbols and then for
 * relations. The scoped test makes the same comparison with both extractors in
 * `ResolveMode::Scoped`, using the combined `Extract` call. Every expected line is written against
 * the slash form of the path, while the extractors are given the backslashed form.
 */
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
// The expected lines are written against this form, and entries such as "unknown routes/web.php:0"
// show that the extractor stores `kIn` with its backslashes turned into slashes.
const std::string kOut = "routes/web.php";

// One named input, with the symbols and relations the Laravel extractor is expected to append
// after the PHP extractor's own results.
struct Case {
  const char* name;
  std::string content;
  Lines symbols;    // added after the PHP symbols
  Lines relations;  // added after the PHP relations
};

// Both extractors get the same arguments, so any difference in their output is the Laravel
// extractor's addition. An `ASSERT` failure returns only from `check`, not from the `TEST`, so the
// table loop goes on to the next case.
void check(const Case& c) {
  const auto php = phpext::NewExtractor();
  const auto ex = NewExtractor();
  // The PHP results are dereferenced below without an ok check of their own; only the Laravel
  // results are asserted ok.
  auto phpSyms = php->ExtractSymbols(kIn, c.content);
  auto syms = ex->ExtractSymbols(kIn, c.content);
  ASSERT_TRUE(syms.ok()) << c.name;
  // A mismatch in symbols is reported with the case name but does not stop the relations check
  // that follows.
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
  // Each case runs through `check`, so a failed `ASSERT` ends only that case.
  for (const auto& c : cases) check(c);
}

// Here `route` is 16 bytes and `action` is 14 bytes, so the padding places the action's closing
// quote exactly 300 or 301 bytes after the registration's comma.
TEST(LaravelExtractor, ActionWindowEndsThreeHundredBytesAfterTheRegistration) {
  // The registration match ends after the comma; the action match ends at its closing quote.
  const std::string route = "Route::get('/a',";
  // The match ends at the closing quote of 'b', so the "]);" that follows does not count toward
  // the window.
  const std::string action = "[A::class, 'b'";
  // With 300 - 14 = 286 spaces, the 286 spaces plus the 14-byte action end on byte 300 after the
  // comma, which is still inside the window, so the relation is expected.
  check({"action ending on the last byte of the window", route + std::string(300 - action.size(), ' ') + action + "]);",
         {"function Route::get(/a):1"},
         {"function Route::get(/a):1 -calls-> method A::b:0"}});
  // With 301 - 14 = 287 spaces, the action ends on byte 301, one byte past the window, so no
  // relation is expected while the route symbol remains.
  check({"action ending one byte past the window", route + std::string(301 - action.size(), ' ') + action + "]);",
         {"function Route::get(/a):1"},
         {}});
}

// Read by tokens (the scoped mode): each route's action from its own statement, in the forms
// Laravel accepts; registrations in comments and strings, and strings that only look like
// actions, are none.
TEST(LaravelExtractor, ScopedRoutesReadTheirOwnStatement) {
  // The PHP baseline must also run scoped, so that the prefix `addedAfter` strips is the same one
  // the scoped Laravel extractor starts from.
  const auto php = phpext::NewExtractor(ResolveMode::Scoped);
  const auto ex = NewExtractor(ResolveMode::Scoped);
  // Scoped mode expects a different action reading from the line mode. 'C@m' strings are kept
  // whole as method names, an invokable class gives __invoke, and the leading backslash is kept.
  // `resource` gives seven conventional actions and `apiResource` gives five, without create and
  // edit. Only the route inside the controller group links to the group's controller.
  const Case cases[] = {
      {"a route's action does not leak into the one before it",
       "<?php\nRoute::get('/users', [UserController::class, 'index']);\n"
       "Route::get('/users/{id}', [UserController::class, 'show'])->name('show');\n",
       {"function Route::get(/users):2", "function Route::get(/users/{id}):3"},
       {"function Route::get(/users):2 -calls-> method UserController::index:0",
        "function Route::get(/users/{id}):3 -calls-> method UserController::show:0"}},
      {"'C@m', a qualified 'C@m', an invokable controller, a leading backslash",
       "<?php\nRoute::post('/users', 'UserController@store');\n"
       "Route::put('/u', 'App\\\\Http\\\\UserController@update');\n"
       "Route::get('/inv', ShowProfile::class);\n"
       "Route::delete('/o', [\\App\\OrderController::class, 'destroy']);\n",
       {"function Route::post(/users):2", "function Route::put(/u):3", "function Route::get(/inv):4",
        "function Route::delete(/o):5"},
       {"function Route::post(/users):2 -calls-> method UserController@store:0",
        "function Route::put(/u):3 -calls-> method App\\Http\\UserController@update:0",
        "function Route::get(/inv):4 -calls-> method ShowProfile::__invoke:0",
        "function Route::delete(/o):5 -calls-> method \\App\\OrderController::destroy:0"}},
      {"resource and apiResource: the conventional actions",
       "<?php\nRoute::resource('photos', PhotoController::class);\nRoute::apiResource('tags', TagController::class);\n",
       {"function Route::resource(photos):2", "function Route::apiResource(tags):3"},
       {"function Route::resource(photos):2 -calls-> method PhotoController::index:0",
        "function Route::resource(photos):2 -calls-> method PhotoController::create:0",
        "function Route::resource(photos):2 -calls-> method PhotoController::store:0",
        "function Route::resource(photos):2 -calls-> method PhotoController::show:0",
        "function Route::resource(photos):2 -calls-> method PhotoController::edit:0",
        "function Route::resource(photos):2 -calls-> method PhotoController::update:0",
        "function Route::resource(photos):2 -calls-> method PhotoController::destroy:0",
        "function Route::apiResource(tags):3 -calls-> method TagController::index:0",
        "function Route::apiResource(tags):3 -calls-> method TagController::store:0",
        "function Route::apiResource(tags):3 -calls-> method TagController::show:0",
        "function Route::apiResource(tags):3 -calls-> method TagController::update:0",
        "function Route::apiResource(tags):3 -calls-> method TagController::destroy:0"}},
      {"a controller group: its routes' method names are the controller's",
       "<?php\nRoute::controller(OrderController::class)->group(function () {\n"
       "    Route::get('/orders', 'index');\n});\nRoute::get('/after', 'index');\n",
       {"function Route::get(/orders):3", "function Route::get(/after):5"},
       {"function Route::get(/orders):3 -calls-> method OrderController::index:0"}},
      {"must not match: a route in a comment or a string, a string that only looks like C@m, a closure",
       "<?php\n// Route::get('/old', [OldController::class, 'index']);\n"
       "$doc = \"Route::get('/doc', 'DocController@show');\";\n"
       "Route::get('/mail', 'support@example.com');\n"
       "Route::get('/fn', function () { return 'Home@index'; });\n",
       {"function Route::get(/mail):4", "function Route::get(/fn):5"},
       {}},
  };
  // Unlike the `check` loop above, a failed `ASSERT` here returns from the whole `TEST`, so the
  // remaining cases do not run; `SCOPED_TRACE` tags every failure with the case name instead of
  // the << messages used in `check`.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // `Extract` returns symbols and relations together, and `base` is dereferenced below without
    // its own ok check.
    auto base = php->Extract(kIn, c.content);
    auto all = ex->Extract(kIn, c.content);
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(dumpSymbols(addedAfter(base->symbols, all->symbols), kOut), c.symbols);
    EXPECT_EQ(dumpRelations(addedAfter(base->relations, all->relations), kOut), c.relations);
  }
}

// The extractor's patterns are expected to report no error, given as an empty string.
TEST(LaravelExtractor, PatternsCompile) { EXPECT_EQ(patternError(), ""); }

}  // namespace
}  // namespace tarnwick::outline::laravelext
