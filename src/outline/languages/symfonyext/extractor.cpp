#include "outline/languages/symfonyext/extractor.h"

#include <re2/re2.h>

#include <array>
#include <initializer_list>
#include <unordered_set>

#include "outline/languages/phpext/framework.h"
#include "outline/languages/phpext/render.h"
#include "util/line_index.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::symfonyext {

namespace {

using util::compileRegex;
using util::findAll;

const auto reRouteAttr = util::lazyRegex(
    R"re((?m)#\[Route\(\s*['"]([^'"]*)['"]\s*(?:,\s*name\s*:\s*['"]([^'"]*)['"]\s*)?)re");
const auto reDefaultName = util::lazyRegex(
    R"re((?m)(?:protected\s+static\s+\$defaultName|protected\s+static\s+\$defaultDescription)\s*=\s*['"]([^'"]+)['"])re");
const auto reAsCommand =
    util::lazyRegex(R"re((?m)#\[AsCommand\s*\(\s*(?:name\s*:\s*)?['"]([^'"]+)['"])re");
const auto reSubscribedEvent =
    util::lazyRegex(R"re((?m)['"]([a-z][a-z0-9_.]+)['"]\s*=>\s*['"]([A-Za-z_][A-Za-z0-9_]*)['"])re");
const auto reConstructorParam = util::lazyRegex(R"re((?m)function\s+__construct\s*\(([^)]+)\))re");
const auto reTypedParam = util::lazyRegex(R"re(([A-Za-z_][A-Za-z0-9_\\]*)\s+\$[A-Za-z_][A-Za-z0-9_]*)re");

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

std::string patternError() {
  const std::string own = util::patternError({{"reRouteAttr", reRouteAttr.get()},
                                              {"reDefaultName", reDefaultName.get()},
                                              {"reAsCommand", reAsCommand.get()},
                                              {"reSubscribedEvent", reSubscribedEvent.get()},
                                              {"reConstructorParam", reConstructorParam.get()},
                                              {"reTypedParam", reTypedParam.get()}});
  return own.empty() ? phpext::patternError() : own;
}

std::shared_ptr<Extractor> NewExtractor(ResolveMode mode) {
  return std::make_shared<Extractor>(phpext::NewExtractor(mode));
}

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

  {
    phpext::SymbolAppender extra(symbols, path, a.lines);
    // Routes are labelled by their name argument when it is there, even empty, else by path.
    for (const auto& m : matches(*reRouteAttr, {"#[Route("})) {
      const std::string_view label = m.has(2) ? m.str(content, 2) : m.str(content, 1);
      extra.add("route:" + std::string(label), kinds::Function, m.start());
    }
    // Commands: the static properties first, then the attributes.
    for (const auto& m : matches(*reDefaultName, {"protected", "static", "$default"}))
      extra.add("command:" + std::string(m.str(content, 1)), kinds::Constant, m.start());
    for (const auto& m : matches(*reAsCommand, {"#[AsCommand"}))
      extra.add("command:" + std::string(m.str(content, 1)), kinds::Constant, m.start());
  }

  const Symbol file = fileSymbol(path);

  // Event subscriptions: any array entry mapping a dotted lower-case name to a method name.
  for (const auto& m : matches(*reSubscribedEvent, {"=>"})) {
    relations.push_back(Relation{Symbol{std::string(m.str(content, 2)), kinds::Function, path,
                                        a.lines.lineOf(static_cast<size_t>(m.start())), ""},
                                 Symbol{std::string(m.str(content, 1)), kinds::Type, path, 0, ""},
                                 std::string(kinds::Uses)});
  }

  // Constructor injection: each class-typed parameter, once per constructor and type as written.
  for (const auto& m : matches(*reConstructorParam, {"__construct"})) {
    const std::string_view params = m.str(content, 1);
    std::unordered_set<std::string_view> seen;
    for (const auto& p : findAllIn(*reTypedParam, a.text, static_cast<size_t>(m.start(1)), static_cast<size_t>(m.end(1)))) {
      const std::string_view type = p.str(params, 1);
      if (isBuiltinType(type) || !seen.insert(type).second) continue;
      relations.push_back(Relation{file, Symbol{std::string(phpext::shortName(type)), kinds::Type, path, 0, ""},
                                   std::string(kinds::Uses)});
    }
  }
  // Templates rendered by name, under scoped resolution.
  if (php->mode() == ResolveMode::Scoped) phpext::appendRenderEdges(a, content, relations);
  return std::move(a.found);
}

}  // namespace tarnwick::outline::symfonyext
