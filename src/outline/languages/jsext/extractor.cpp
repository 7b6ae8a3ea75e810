#include "outline/languages/jsext/extractor.h"

#include <set>
#include <unordered_set>
#include <utility>

#include "util/line_index.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::jsext {

namespace {

// A function declaration at a line start, optionally exported (also as default), async or a
// generator; the star may stand with or without white space around it. Group 1 is the name;
// the match ends just after the "(" of the parameter list.
const auto reFuncDecl = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:async\s+)?function(?:\s+\*?|\s*\*)\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*\()re");
// A variable bound to an arrow function (group 1) or to a function expression (group 2).
const auto reArrowOrExpr = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][A-Za-z0-9_$]*)\s*=>|^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*(?:async\s+)?function)re");
const auto reClassDecl = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?class\s+([A-Za-z_$][A-Za-z0-9_$]*))re");
// A binding with an initialiser on the same line that does not start with "(" or "{".
const auto reVarDecl = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*(?:[^({\n][^\n]*))re");
// An import statement (group 1) or a require call at a line start or after white space (group 2).
const auto reImport = util::compileRegex(
    R"re((?m)^\s*import\s+(?:[^'"]+\s+from\s+)?['"]([^'"]+)['"]|(?:^|\s)require\s*\(\s*['"]([^'"]+)['"]\s*\))re");
const auto reCall = util::compileRegex(R"re((?m)\b([A-Za-z_$][A-Za-z0-9_$]*)\s*\()re");
// A class header with an extends clause; group 1 is the parent, possibly dotted.
const auto reExtends = util::compileRegex(
    R"re((?m)class\s+[A-Za-z_$][A-Za-z0-9_$]*\s+extends\s+([A-Za-z_$][A-Za-z0-9_$.]*)\s*[{(])re");

const std::string kFunction = "function";
const std::string kType = "type";
const std::string kVariable = "variable";
const std::string kUnknown = "unknown";

// The module an import names: the part of the specifier after its last "/", located at the
// whole specifier.
Symbol importTarget(std::string_view spec) {
  size_t slash = spec.rfind('/');
  std::string_view name = slash == std::string_view::npos ? spec : spec.substr(slash + 1);
  return Symbol{std::string(name), kUnknown, std::string(spec), 0, ""};
}

// The text between the end of one declaration and the start of the next.
std::string_view region(std::string_view content, size_t from, size_t to) {
  return to > from ? content.substr(from, to - from) : std::string_view();
}

}  // namespace

std::string patternError() {
  const std::pair<const char*, const RE2*> all[] = {
      {"reFuncDecl", reFuncDecl.get()}, {"reArrowOrExpr", reArrowOrExpr.get()},
      {"reClassDecl", reClassDecl.get()}, {"reVarDecl", reVarDecl.get()},
      {"reImport", reImport.get()},     {"reCall", reCall.get()},
      {"reExtends", reExtends.get()}};
  for (const auto& [name, re] : all)
    if (!re->ok()) return std::string(name) + ": " + re->error();
  return "";
}

std::string Extractor::Language() const { return "JavaScript"; }

std::vector<std::string> Extractor::FileExtensions() const { return {"js", "mjs", "cjs"}; }

util::Result<std::vector<Symbol>> Extractor::ExtractSymbols(const std::string& filePath,
                                                            std::string_view content) const {
  const std::string path = util::replaceAll(filePath, "\\", "/");
  const util::LineIndex lines(content);
  std::vector<Symbol> out;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string_view name, const std::string& kind, long offset) {
    if (!seen.emplace(name).second) return;
    out.push_back(Symbol{std::string(name), kind, path, lines.lineOf(offset), ""});
  };

  for (const auto& m : util::findAll(*reFuncDecl, content)) add(m.str(content, 1), kFunction, m.start());
  for (const auto& m : util::findAll(*reArrowOrExpr, content)) {
    if (m.has(1)) {
      add(m.str(content, 1), kFunction, m.start());
    } else if (m.has(2)) {
      add(m.str(content, 2), kFunction, m.start());
    }
  }
  for (const auto& m : util::findAll(*reClassDecl, content)) add(m.str(content, 1), kType, m.start());
  for (const auto& m : util::findAll(*reVarDecl, content)) add(m.str(content, 1), kVariable, m.start());
  return out;
}

util::Result<std::vector<Relation>> Extractor::ExtractRelations(const std::string& filePath,
                                                                std::string_view content) const {
  const std::string path = util::replaceAll(filePath, "\\", "/");
  const util::LineIndex lines(content);
  std::vector<Relation> out;

  // Imports, each specifier once.
  const Symbol file = fileSymbol(path);
  std::unordered_set<std::string_view> specs;
  for (const auto& m : util::findAll(*reImport, content)) {
    std::string_view spec = m.has(1) ? m.str(content, 1) : m.str(content, 2);
    if (!specs.insert(spec).second) continue;
    out.push_back(Relation{file, importTarget(spec), std::string(kinds::Imports)});
  }

  // Inheritance: an extends clause belongs to the last class declaration at or before it.
  const auto classes = util::findAll(*reClassDecl, content);
  std::set<std::pair<std::string_view, std::string_view>> pairs;
  size_t owner = 0;  // classes[0, owner) start at or before the current clause
  for (const auto& e : util::findAll(*reExtends, content)) {
    while (owner < classes.size() && classes[owner].start() <= e.start()) ++owner;
    if (owner == 0) continue;
    const auto& c = classes[owner - 1];
    std::string_view name = c.str(content, 1), parent = e.str(content, 1);
    if (!pairs.emplace(name, parent).second) continue;
    out.push_back(Relation{Symbol{std::string(name), kType, path, lines.lineOf(c.start()), ""},
                           Symbol{std::string(parent), kType, path, 0, ""}, std::string(kinds::Extends)});
  }

  // Calls made by declared functions: a body runs from the end of its declaration to the
  // start of the next one, so top-level code after a function counts as its own.
  const auto decls = util::findAll(*reFuncDecl, content);
  for (size_t i = 0; i < decls.size(); ++i) {
    const auto& d = decls[i];
    const Symbol caller{std::string(d.str(content, 1)), kFunction, path, lines.lineOf(d.start()), ""};
    const size_t bodyStart = d.end();
    std::string_view body =
        region(content, bodyStart, i + 1 < decls.size() ? decls[i + 1].start() : content.size());
    std::unordered_set<std::string_view> seen;
    for (const auto& c : util::findAll(*reCall, body)) {
      std::string_view callee = c.str(body, 1);
      if (callee == caller.Name || !seen.insert(callee).second) continue;
      out.push_back(Relation{caller,
                             Symbol{std::string(callee), kFunction, path, lines.lineOf(bodyStart + c.start()), ""},
                             std::string(kinds::Calls)});
    }
  }
  return out;
}

std::shared_ptr<Extractor> NewExtractor() { return std::make_shared<Extractor>(); }

}  // namespace tarnwick::outline::jsext
