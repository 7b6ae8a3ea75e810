// What omit_native hides beyond Go's built-ins: keywords, constructs and standard-library
// functions of the PHP and JavaScript families, by the language of the relation's file.
#include "outline/natives.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "outline/languages/registry.h"

namespace tarnwick::outline {
namespace {

TEST(OutlineNatives, FamilyNamesByLanguage) {
  const struct {
    LanguageFamily family;
    std::string_view name;
    bool native;
  } cases[] = {
      {LanguageFamily::PHP, "if", true},          {LanguageFamily::PHP, "elseif", true},
      {LanguageFamily::PHP, "ISSET", true},       {LanguageFamily::PHP, "array", true},
      {LanguageFamily::PHP, "array_map", true},   {LanguageFamily::PHP, "\\strlen", true},
      {LanguageFamily::PHP, "Count", true},       {LanguageFamily::PHP, "findUser", false},
      {LanguageFamily::PHP, "parseInt", false},   {LanguageFamily::PHP, "", false},
      {LanguageFamily::Script, "if", true},       {LanguageFamily::Script, "typeof", true},
      {LanguageFamily::Script, "super", true},    {LanguageFamily::Script, "parseInt", true},
      {LanguageFamily::Script, "Promise", true},  {LanguageFamily::Script, "Math.max", true},
      {LanguageFamily::Script, "JSON.stringify", true},
      {LanguageFamily::Script, "math", false},    {LanguageFamily::Script, "IF", false},
      {LanguageFamily::Script, "isset", false},   {LanguageFamily::Script, "useState", false},
      {LanguageFamily::Script, "app.Math", false}, {LanguageFamily::Other, "if", false},
      {LanguageFamily::Other, "parseInt", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isFamilyNative(c.family, c.name), c.native) << static_cast<int>(c.family) << " " << c.name;

  EXPECT_EQ(familyOfFile("app/Http/UserController.php"), LanguageFamily::PHP);
  EXPECT_EQ(familyOfFile("x.PHP"), LanguageFamily::PHP);
  for (const char* f : {"a.js", "a.mjs", "a.cjs", "src/a.jsx", "a.ts", "b/a.tsx"})
    EXPECT_EQ(familyOfFile(f), LanguageFamily::Script) << f;
  for (const char* f : {"a.go", "t.html.twig", "php/readme", "", "a.php.md"})
    EXPECT_EQ(familyOfFile(f), LanguageFamily::Other) << f;
}

TEST(OutlineNatives, TargetsByTheRelationsFileUnlessTheProjectDeclaresThem) {
  const Symbol index{"index", "function", "app/C.php", 3, ""};
  const Symbol render{"render", "function", "ui/app.js", 1, ""};
  auto call = [](const Symbol& from, std::string to) {
    return Relation{from, Symbol{std::move(to), "function", from.File, from.Line + 1, ""}, "calls"};
  };
  // The application declares its own count() and Map.
  const projectIndex idx = projectIndex(
      {index, render, Symbol{"Collection.count", "method", "app/Collection.php", 9, ""},
       Symbol{"Map", "function", "ui/map.js", 2, ""}},
      {call(index, "isset"), Relation{fileSymbol("ui/app.js"), Symbol{"lodash", "unknown", "lodash", 0, ""}, "imports"}});
  const struct {
    Relation r;
    bool native;
  } cases[] = {
      {call(index, "if"), true},
      {call(index, "isset"), true},
      {call(index, "array_key_exists"), true},
      {call(index, "findUser"), false},
      {call(index, "count"), false},  // declared by the project
      {call(index, "parseInt"), false},
      {call(render, "if"), true},
      {call(render, "parseInt"), true},
      {call(render, "Map"), false},    // declared by the project
      {call(render, "isset"), false},
      {call(render, "len"), true},     // Go's built-ins count everywhere, as before
      {call(render, "lodash.map"), true},
      // A reverse relation has no From.File: the caller's file tells the language.
      {Relation{Symbol{"isset", "function", "", 0, ""}, Symbol{"if", "function", "app/C.php", 3, ""}, "calledBy"}, true},
      {Relation{Symbol{"x", "function", "", 0, ""}, Symbol{"if", "function", "t.twig", 3, ""}, "calledBy"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNativeTarget(c.r, idx), c.native) << c.r.From.File << " " << c.r.To.Name;
}

}  // namespace
}  // namespace tarnwick::outline

namespace tarnwick::outline {
namespace {

// Each language answers for its own built-in names; the fallback and Twig have none.
TEST(OutlineNatives, EachExtractorKnowsItsLanguagesNames) {
  const std::map<std::string, std::vector<std::pair<std::string, bool>>> cases = {
      {"Go", {{"len", true}, {"append", true}, {"isset", false}, {"fmt.Println", false}}},
      {"PHP", {{"isset", true}, {"\\strlen", true}, {"ARRAY_MAP", true}, {"len", false}}},
      {"Laravel", {{"isset", true}, {"parseInt", false}}},
      {"Symfony", {{"array_key_exists", true}, {"Promise", false}}},
      {"JavaScript", {{"parseInt", true}, {"Math.max", true}, {"isset", false}, {"len", false}}},
      {"TypeScript", {{"typeof", true}, {"useState", false}}},
      {"React", {{"Promise", true}, {"useState", false}}},
      {"NextJS", {{"JSON.stringify", true}, {"useRouter", false}}},
      {"Twig", {{"if", false}, {"len", false}}},
      {"Shopware-Twig", {{"if", false}}},
      {"Generic", {{"if", false}, {"len", false}}},
  };
  size_t seen = 0;
  for (const auto& e : languages::StandardExtractors()) {
    auto it = cases.find(e->Language());
    ASSERT_NE(it, cases.end()) << e->Language();
    ++seen;
    for (const auto& [name, native] : it->second) EXPECT_EQ(e->IsNative(name), native) << e->Language() << " " << name;
  }
  EXPECT_EQ(seen, cases.size());
}

}  // namespace
}  // namespace tarnwick::outline
