// What omit_native hides beyond Go's built-ins: keywords, constructs and standard-library
// functions of each language, by the language of the extraction that holds the relation's file.
#include "outline/natives.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "outline/languages/registry.h"

namespace tarnwick::outline {
namespace {

// The names of each family, as its extractors answer for them.
TEST(OutlineNatives, FamilyNamesByLanguage) {
  const struct {
    std::string_view language;
    std::string_view name;
    bool native;
  } cases[] = {
      {"PHP", "if", true},           {"PHP", "elseif", true},
      {"PHP", "ISSET", true},        {"PHP", "array", true},
      {"PHP", "array_map", true},    {"PHP", "\\strlen", true},
      {"PHP", "Count", true},        {"PHP", "findUser", false},
      {"PHP", "parseInt", false},    {"PHP", "", false},
      {"JavaScript", "if", true},    {"JavaScript", "typeof", true},
      {"JavaScript", "super", true}, {"JavaScript", "parseInt", true},
      {"JavaScript", "Promise", true}, {"JavaScript", "Math.max", true},
      {"JavaScript", "JSON.stringify", true},
      {"JavaScript", "math", false}, {"JavaScript", "IF", false},
      {"JavaScript", "isset", false}, {"JavaScript", "useState", false},
      {"JavaScript", "app.Math", false}, {"Generic", "if", false},
      {"Generic", "parseInt", false}, {"twig", "if", false},
  };
  for (const auto& c : cases) {
    const SymbolExtractor* e = extractorOfLanguage(c.language);
    ASSERT_NE(e, nullptr) << c.language;
    EXPECT_EQ(e->IsNative(c.name), c.native) << c.language << " " << c.name;
  }
  EXPECT_EQ(extractorOfLanguage("php"), extractorOfLanguage("PHP"));
  EXPECT_EQ(extractorOfLanguage(""), nullptr);
  EXPECT_EQ(extractorOfLanguage("Cobol"), nullptr);
}

// An index of per-file extractions, each made by the extractor of `language`.
std::shared_ptr<const FileExtraction> extraction(std::string language, std::vector<Symbol> symbols,
                                                 std::vector<Relation> relations = {}) {
  auto f = std::make_shared<FileExtraction>();
  f->language = std::move(language);
  f->symbols = std::move(symbols);
  f->relations = std::move(relations);
  return f;
}

TEST(OutlineNatives, TargetsByTheRelationsFileUnlessTheProjectDeclaresThem) {
  const Symbol index{"index", "function", "app/C.php", 3, ""};
  const Symbol render{"render", "function", "ui/app.js", 1, ""};
  const Symbol main{"main", "function", "cmd/main.go", 5, ""};
  auto call = [](const Symbol& from, std::string to) {
    return Relation{from, Symbol{std::move(to), "function", from.File, from.Line + 1, ""}, "calls"};
  };
  // The application declares its own count() and Map, and Go methods named like built-ins. A
  // file's language is its extraction's, whatever its name says; a Twig project part holds the
  // records of several templates.
  const projectIndex idx(
      {extraction("PHP", {index}, {call(index, "isset")}),
       extraction("Laravel", {Symbol{"Collection.count", "method", "app/Collection.php", 9, ""}}),
       extraction("JavaScript", {render},
                  {Relation{fileSymbol("ui/app.js"), Symbol{"lodash", "unknown", "lodash", 0, ""}, "imports"}}),
       extraction("JavaScript", {Symbol{"Map", "function", "ui/map.js", 2, ""}}),
       extraction("Go", {main, Symbol{"File.Close", "method", "os/file.go", 7, ""},
                         Symbol{"Len", "function", "sort/len.go", 2, ""}}),
       extraction("Twig", {Symbol{"page", "template", "t.twig", 1, ""}, Symbol{"base", "template", "base.twig", 1, ""}}),
       extraction("TypeScript", {Symbol{"run", "function", "legacy.php", 1, ""}})});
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
      {call(render, "len"), true},     // Go's built-ins count everywhere
      {call(render, "lodash.map"), true},
      {call(main, "close"), true},     // File.Close declares no close
      {call(main, "len"), true},
      {call(main, "isset"), false},
      // What the file's extraction is, not its name, tells the language.
      {call(Symbol{"run", "function", "legacy.php", 1, ""}, "parseInt"), true},
      {call(Symbol{"run", "function", "legacy.php", 1, ""}, "isset"), false},
      {call(Symbol{"x", "function", "unknown.php", 1, ""}, "isset"), false},
      // A reverse relation has no From.File: the caller's file tells the language.
      {Relation{Symbol{"isset", "function", "", 0, ""}, Symbol{"if", "function", "app/C.php", 3, ""}, "calledBy"}, true},
      {Relation{Symbol{"x", "function", "", 0, ""}, Symbol{"if", "function", "t.twig", 3, ""}, "calledBy"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNativeTarget(c.r, idx), c.native) << c.r.From.File << " " << c.r.To.Name;

  // Past the names every file shares: Go's built-ins are never the project's, other languages'
  // names are when the project declares them.
  EXPECT_TRUE(isLanguageNative(idx, "cmd/main.go", "len"));
  EXPECT_TRUE(isLanguageNative(idx, "cmd/main.go", "close", "close"));
  EXPECT_FALSE(isLanguageNative(idx, "cmd/main.go", "isset"));
  EXPECT_FALSE(isLanguageNative(idx, "app/C.php", "count"));
  EXPECT_FALSE(isLanguageNative(idx, "app/C.php", "COUNT", "count"));
  EXPECT_TRUE(isLanguageNative(idx, "app/C.php", "strlen"));
  EXPECT_FALSE(isLanguageNative(idx, "t.twig", "if"));

  const struct {
    std::string_view file;
    std::string_view language;
  } files[] = {{"app/C.php", "PHP"}, {"app/Collection.php", "Laravel"}, {"ui/app.js", "JavaScript"},
               {"cmd/main.go", "Go"}, {"t.twig", "Twig"},      {"base.twig", "Twig"},
               {"legacy.php", "TypeScript"}, {"lodash", ""},     {"", ""}};
  for (const auto& f : files) EXPECT_EQ(idx.languageOf(f.file), f.language) << f.file;
  // An index filtered to one file keeps the languages of the whole.
  const projectIndex one = filterProjectIndexByFile(idx, "ui/app.js");
  EXPECT_EQ(one.languageOf("app/C.php"), "PHP");
  EXPECT_TRUE(isNativeTarget(call(render, "parseInt"), one));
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
