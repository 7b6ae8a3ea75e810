#include "outline/languages/laravelext/extractor.h"

#include <re2/re2.h>

#include <algorithm>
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

std::shared_ptr<Extractor> NewExtractor() { return std::make_shared<Extractor>(phpext::NewExtractor()); }

util::Result<std::vector<Symbol>> Extractor::ExtractSymbols(const std::string& filePath,
                                                            std::string_view content) const {
  auto base = php->ExtractSymbols(filePath, content);
  if (!base.ok()) return base;
  std::vector<Symbol> symbols = std::move(base).value();

  const std::string path = phpext::normalizePath(filePath);
  const util::LineIndex lines(content);
  phpext::SymbolAppender extra(symbols, path, lines);

  for (const auto& m : findAll(*reRoute, content)) extra.add(routeName(content, m), "function", m.start());
  for (const auto& m : findAll(*reCommandSig, content))
    extra.add("artisan:" + std::string(m.str(content, 1)), "constant", m.start());
  for (const auto& m : findAll(*reRelationship, content)) {
    std::string name(m.str(content, 1));
    name.append("(").append(m.str(content, 2)).append(")");
    extra.add(std::move(name), "function", m.start());
  }
  return symbols;
}

util::Result<std::vector<Relation>> Extractor::ExtractRelations(const std::string& filePath,
                                                                std::string_view content) const {
  auto base = php->ExtractRelations(filePath, content);
  if (!base.ok()) return base;
  std::vector<Relation> relations = std::move(base).value();

  const std::string path = phpext::normalizePath(filePath);
  const Symbol file = fileSymbol(path);
  const util::LineIndex lines(content);

  // Route actions: every controller action in array form within reach of the registration,
  // which may include the actions of the registrations that follow it.
  for (const auto& m : findAll(*reRoute, content)) {
    const Symbol route{routeName(content, m), "function", path, lines.lineOf(static_cast<size_t>(m.start())), ""};
    const size_t begin = static_cast<size_t>(m.start());
    const size_t end = std::min(content.size(), static_cast<size_t>(m.end()) + kActionWindow);
    const std::string_view window = content.substr(begin, end - begin);
    for (const auto& a : findAll(*reRouteAction, window)) {
      std::string name(phpext::shortName(a.str(window, 1)));
      name.append("::").append(a.str(window, 2));
      relations.push_back(Relation{route, Symbol{std::move(name), "method", path, 0, ""}, std::string(kinds::Calls)});
    }
  }

  auto usesOnce = [&](const RE2& re) {
    std::unordered_set<std::string_view> seen;
    for (const auto& m : findAll(re, content)) {
      std::string_view name = m.str(content, 1);
      if (!seen.insert(name).second) continue;
      relations.push_back(Relation{file, Symbol{std::string(name), "type", path, 0, ""}, std::string(kinds::Uses)});
    }
  };
  usesOnce(*reBinding);     // container bindings
  usesOnce(*reMiddleware);  // middleware names
  return relations;
}

}  // namespace tarnwick::outline::laravelext
