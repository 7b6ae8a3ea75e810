#include "outline/languages/symfonyext/extractor.h"

#include <re2/re2.h>

#include <array>
#include <unordered_set>

#include "outline/languages/phpext/framework.h"
#include "util/line_index.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::symfonyext {

namespace {

using util::compileRegex;
using util::findAll;

const std::unique_ptr<RE2> reRouteAttr = compileRegex(
    R"re((?m)#\[Route\(\s*['"]([^'"]*)['"]\s*(?:,\s*name\s*:\s*['"]([^'"]*)['"]\s*)?)re");
const std::unique_ptr<RE2> reDefaultName = compileRegex(
    R"re((?m)(?:protected\s+static\s+\$defaultName|protected\s+static\s+\$defaultDescription)\s*=\s*['"]([^'"]+)['"])re");
const std::unique_ptr<RE2> reAsCommand =
    compileRegex(R"re((?m)#\[AsCommand\s*\(\s*(?:name\s*:\s*)?['"]([^'"]+)['"])re");
const std::unique_ptr<RE2> reSubscribedEvent =
    compileRegex(R"re((?m)['"]([a-z][a-z0-9_.]+)['"]\s*=>\s*['"]([A-Za-z_][A-Za-z0-9_]*)['"])re");
const std::unique_ptr<RE2> reConstructorParam = compileRegex(R"re((?m)function\s+__construct\s*\(([^)]+)\))re");
const std::unique_ptr<RE2> reTypedParam = compileRegex(R"re(([A-Za-z_][A-Za-z0-9_\\]*)\s+\$[A-Za-z_][A-Za-z0-9_]*)re");

// Parameter types that name no service; compared after lower-casing.
constexpr std::array<std::string_view, 10> kBuiltinTypes{"int",    "bool",  "null",   "array",    "float",
                                                         "mixed",  "object", "string", "callable", "iterable"};

bool isBuiltinType(std::string_view type) {
  const std::string lower = util::toLower(type);
  for (auto b : kBuiltinTypes)
    if (lower == b) return true;
  return false;
}

}  // namespace

bool patternsCompiled() {
  for (const auto* re :
       {&reRouteAttr, &reDefaultName, &reAsCommand, &reSubscribedEvent, &reConstructorParam, &reTypedParam}) {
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

  // Routes are labelled by their name argument when it is there, even empty, else by path.
  for (const auto& m : findAll(*reRouteAttr, content)) {
    const std::string_view label = m.has(2) ? m.str(content, 2) : m.str(content, 1);
    extra.add("route:" + std::string(label), "function", m.start());
  }
  // Commands: the static properties first, then the attributes.
  for (const auto& m : findAll(*reDefaultName, content))
    extra.add("command:" + std::string(m.str(content, 1)), "constant", m.start());
  for (const auto& m : findAll(*reAsCommand, content))
    extra.add("command:" + std::string(m.str(content, 1)), "constant", m.start());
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

  // Event subscriptions: any array entry mapping a dotted lower-case name to a method name.
  for (const auto& m : findAll(*reSubscribedEvent, content)) {
    relations.push_back(Relation{
        Symbol{std::string(m.str(content, 2)), "function", path, lines.lineOf(static_cast<size_t>(m.start())), ""},
        Symbol{std::string(m.str(content, 1)), "type", path, 0, ""}, std::string(kinds::Uses)});
  }

  // Constructor injection: each class-typed parameter, once per constructor and type as written.
  for (const auto& m : findAll(*reConstructorParam, content)) {
    const std::string_view params = m.str(content, 1);
    std::unordered_set<std::string_view> seen;
    for (const auto& p : findAll(*reTypedParam, params)) {
      const std::string_view type = p.str(params, 1);
      if (isBuiltinType(type) || !seen.insert(type).second) continue;
      relations.push_back(
          Relation{file, Symbol{std::string(phpext::shortName(type)), "type", path, 0, ""}, std::string(kinds::Uses)});
    }
  }
  return relations;
}

}  // namespace tarnwick::outline::symfonyext
