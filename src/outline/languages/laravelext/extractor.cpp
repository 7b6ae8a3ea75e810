#include "outline/languages/laravelext/extractor.h"

#include <re2/re2.h>

#include <algorithm>
#include <initializer_list>
#include <unordered_set>

#include "outline/languages/phpext/framework.h"
#include "util/line_index.h"
#include "util/regex.h"

namespace tarnwick::outline::laravelext {

namespace {

using util::compileRegex;
using util::findAll;

const std::unique_ptr<RE2> reRoute = compileRegex(
    R"re((?m)Route::(get|post|put|patch|delete|options|any|match|resource|apiResource|group)\s*\(\s*['"]([^'"]*)['"]\s*,)re");
const std::unique_ptr<RE2> reRelationship = compileRegex(
    R"re((?m)public\s+function\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(\s*\)[^{]*\{[^}]*return\s+\$this->(hasMany|belongsTo|hasOne|belongsToMany|hasManyThrough|hasOneThrough|morphTo|morphMany|morphOne|morphToMany|morphedByMany)\s*\()re");
const std::unique_ptr<RE2> reCommandSig = compileRegex(R"re((?m)protected\s+\$signature\s*=\s*['"]([^'"]+)['"])re");
const std::unique_ptr<RE2> reBinding =
    compileRegex(R"re((?m)\$this->app->(?:bind|singleton|instance|scoped)\s*\(\s*['"]([^'"]+)['"])re");
const std::unique_ptr<RE2> reMiddleware = compileRegex(R"re((?m)->middleware\s*\(\s*['"]([^'"]+)['"])re");
const std::unique_ptr<RE2> reRouteAction = compileRegex(
    R"re(\[\s*([A-Za-z_][A-Za-z0-9_\\]*)::\s*class\s*,\s*['"]([A-Za-z_][A-Za-z0-9_]*)['"])re");

// How far past a route registration its controller action is looked for.
constexpr size_t kActionWindow = 300;

std::string routeName(std::string_view content, const util::Match& m) {
  std::string name = "Route::";
  name.append(m.str(content, 1)).append("(").append(m.str(content, 2)).append(")");
  return name;
}

}  // namespace

bool patternsCompiled() {
  for (const auto* re : {&reRoute, &reRelationship, &reCommandSig, &reBinding, &reMiddleware, &reRouteAction}) {
    if (!(*re)->ok()) return false;
  }
  return phpext::patternsCompiled();
}

std::shared_ptr<Extractor> NewExtractor(ResolveMode mode) { return std::make_shared<Extractor>(phpext::NewExtractor(mode)); }

// The PHP analysis, then this extractor's symbols and relations after PHP's. Each pattern runs
// only when the file holds the literal text every one of its matches holds.
util::Result<FileExtraction> Extractor::Extract(const std::string& filePath, std::string_view content) const {
  phpext::FileAnalysis a(filePath, content, php->scoped());
  const std::string& path = a.path;
  const std::string_view t = a.text.text();
  std::vector<Symbol>& symbols = a.found.symbols;
  std::vector<Relation>& relations = a.found.relations;
  auto matches = [&](const RE2& re, std::initializer_list<std::string_view> literals) {
    for (auto l : literals)
      if (!util::contains(t, l)) return std::vector<util::Match>();
    return findAll(re, a.text);
  };

  const auto routes = matches(*reRoute, {"Route::"});
  {
    phpext::SymbolAppender extra(symbols, path, a.lines);
    for (const auto& m : routes) extra.add(routeName(content, m), "function", m.start());
    for (const auto& m : matches(*reCommandSig, {"$signature"}))
      extra.add("artisan:" + std::string(m.str(content, 1)), "constant", m.start());
    for (const auto& m : matches(*reRelationship, {"public", "function", "return", "$this->"})) {
      std::string name(m.str(content, 1));
      name.append("(").append(m.str(content, 2)).append(")");
      extra.add(std::move(name), "function", m.start());
    }
  }

  const Symbol file = fileSymbol(path);

  // Route actions: every controller action in array form within reach of the registration,
  // which may include the actions of the registrations that follow it.
  for (const auto& m : routes) {
    const Symbol route{routeName(content, m), "function", path, a.lines.lineOf(static_cast<size_t>(m.start())), ""};
    const size_t begin = static_cast<size_t>(m.start());
    const size_t end = std::min(content.size(), static_cast<size_t>(m.end()) + kActionWindow);
    const std::string_view window = content.substr(begin, end - begin);
    for (const auto& act : util::findAllIn(*reRouteAction, a.text, begin, end)) {
      std::string name(phpext::shortName(act.str(window, 1)));
      name.append("::").append(act.str(window, 2));
      relations.push_back(Relation{route, Symbol{std::move(name), "method", path, 0, ""}, std::string(kinds::Calls)});
    }
  }

  auto usesOnce = [&](const std::vector<util::Match>& found) {
    std::unordered_set<std::string_view> seen;
    for (const auto& m : found) {
      std::string_view name = m.str(content, 1);
      if (!seen.insert(name).second) continue;
      relations.push_back(Relation{file, Symbol{std::string(name), "type", path, 0, ""}, std::string(kinds::Uses)});
    }
  };
  usesOnce(matches(*reBinding, {"$this->app->"}));     // container bindings
  usesOnce(matches(*reMiddleware, {"->middleware"}));  // middleware names
  return std::move(a.found);
}

}  // namespace tarnwick::outline::laravelext
