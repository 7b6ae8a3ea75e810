#include "outline/languages/tsext/extractor.h"

#include <unordered_set>
#include <utility>

#include "util/line_index.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::tsext {

namespace {

// A function declaration at a line start, optionally exported (also as default), async or a
// generator (the star with or without white space around it), with or without type
// parameters. Group 1 is the name; the match ends just after the "<" or the "(".
const auto reFuncDecl = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:async\s+)?function(?:\s+\*?|\s*\*)\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*[<(])re");
// A variable, optionally type-annotated, bound to an arrow function (group 1) or to a function
// expression (group 2).
const auto reArrowOrExpr = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=\s*(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][A-Za-z0-9_$]*)\s*=>|^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=\s*(?:async\s+)?function)re");
const auto reClassDecl = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:abstract\s+)?class\s+([A-Za-z_$][A-Za-z0-9_$]*))re");
const auto reInterfDecl =
    util::compileRegex(R"re((?m)^[ \t]*(?:export\s+)?interface\s+([A-Za-z_$][A-Za-z0-9_$]*))re");
const auto reTypeDecl = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+)?type\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*(?:<[^>]*>)?\s*=)re");
const auto reEnumDecl =
    util::compileRegex(R"re((?m)^[ \t]*(?:export\s+)?(?:const\s+)?enum\s+([A-Za-z_$][A-Za-z0-9_$]*))re");
const auto reVarDecl = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=)re");
// An import statement (group 1) or a require call at a line start or after white space (group 2).
const auto reImport = util::compileRegex(
    R"re((?m)^\s*import\s+(?:[^'"]+\s+from\s+)?['"]([^'"]+)['"]|(?:^|\s)require\s*\(\s*['"]([^'"]+)['"]\s*\))re");
// A class header, possibly generic, with an extends clause; group 1 is the parent without its
// type arguments.
const auto reExtends = util::compileRegex(
    R"re((?m)class\s+[A-Za-z_$][A-Za-z0-9_$<>, ]*\s+extends\s+([A-Za-z_$][A-Za-z0-9_$.]*)\s*(?:<[^>]*>)?\s*[{(])re");
// A non-generic class header with an implements list (group 2) that ends at the first
// character that cannot belong to a plain list of names.
const auto reImplems = util::compileRegex(
    R"re((?m)class\s+([A-Za-z_$][A-Za-z0-9_$]*)\s+(?:extends\s+[A-Za-z_$][A-Za-z0-9_$.]*\s*)?implements\s+([A-Za-z_$][A-Za-z0-9_$,\s.]*))re");
// An identifier followed by "(" or by the "<" of type arguments.
const auto reCall = util::compileRegex(R"re((?m)\b([A-Za-z_$][A-Za-z0-9_$]*)\s*[<(])re");

const std::string kFunction = "function";
const std::string kType = "type";
const std::string kInterface = "interface";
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
      {"reFuncDecl", reFuncDecl.get()},     {"reArrowOrExpr", reArrowOrExpr.get()},
      {"reClassDecl", reClassDecl.get()},   {"reInterfDecl", reInterfDecl.get()},
      {"reTypeDecl", reTypeDecl.get()},     {"reEnumDecl", reEnumDecl.get()},
      {"reVarDecl", reVarDecl.get()},       {"reImport", reImport.get()},
      {"reExtends", reExtends.get()},       {"reImplems", reImplems.get()},
      {"reCall", reCall.get()}};
  for (const auto& [name, re] : all)
    if (!re->ok()) return std::string(name) + ": " + re->error();
  return "";
}

std::string Extractor::Language() const { return "TypeScript"; }

std::vector<std::string> Extractor::FileExtensions() const { return {"ts"}; }

util::Result<std::vector<Symbol>> Extractor::ExtractSymbols(const std::string& filePath,
                                                            std::string_view content) const {
  const std::string path = util::replaceAll(filePath, "\\", "/");
  const util::LineIndex lines(content);
  std::vector<Symbol> out;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string_view name, const std::string& kind, long offset) {
    if (name.empty() || !seen.emplace(name).second) return;
    out.push_back(Symbol{std::string(name), kind, path, lines.lineOf(offset), ""});
  };
  auto addAll = [&](const RE2& re, const std::string& kind) {
    for (const auto& m : util::findAll(re, content)) add(m.str(content, 1), kind, m.start());
  };

  addAll(*reFuncDecl, kFunction);
  for (const auto& m : util::findAll(*reArrowOrExpr, content))
    add(m.has(1) ? m.str(content, 1) : m.str(content, 2), kFunction, m.start());
  addAll(*reClassDecl, kType);
  addAll(*reInterfDecl, kInterface);
  addAll(*reTypeDecl, kType);
  addAll(*reEnumDecl, kType);
  addAll(*reVarDecl, kVariable);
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
  // Every clause counts, repeated ones included.
  const auto classes = util::findAll(*reClassDecl, content);
  size_t owner = 0;  // classes[0, owner) start at or before the current clause
  for (const auto& e : util::findAll(*reExtends, content)) {
    while (owner < classes.size() && classes[owner].start() <= e.start()) ++owner;
    if (owner == 0) continue;
    const auto& c = classes[owner - 1];
    out.push_back(Relation{Symbol{std::string(c.str(content, 1)), kType, path, lines.lineOf(c.start()), ""},
                           Symbol{std::string(e.str(content, 1)), kType, path, 0, ""},
                           std::string(kinds::Extends)});
  }

  // Implementation: one relation per listed name, dotted names whole.
  for (const auto& m : util::findAll(*reImplems, content)) {
    const Symbol cls{std::string(m.str(content, 1)), kType, path, lines.lineOf(m.start()), ""};
    for (const auto& piece : util::splitString(m.str(content, 2), ",")) {
      std::string_view name = util::trimSpace(piece);
      if (name.empty()) continue;
      out.push_back(Relation{cls, Symbol{std::string(name), kInterface, path, 0, ""},
                             std::string(kinds::Implements)});
    }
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

}  // namespace tarnwick::outline::tsext
