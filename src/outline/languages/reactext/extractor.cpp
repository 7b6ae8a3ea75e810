#include "outline/languages/reactext/extractor.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "util/line_index.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::reactext {

namespace {

// A function component: a capitalised function declared at a line start. The match ends just
// after the "<" or "(" that follows the name.
const auto reComponent = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:async\s+)?function\s+([A-Z][A-Za-z0-9_$]*)\s*[<(])re");
// An arrow component, optionally type-annotated and wrapped in React.memo(, React.forwardRef(
// or React.lazy(. The match ends just after "=>".
const auto reArrowComponent = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let)\s+([A-Z][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=\s*(?:React\.(?:memo|forwardRef|lazy)\s*\()?(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][A-Za-z0-9_$]*)\s*=>)re");
// Hooks: "use" followed by a capital letter, declared as a function or bound to an arrow.
const auto reHookFuncDecl = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:async\s+)?function\s+(use[A-Z][A-Za-z0-9_$]*)\s*[<(])re");
const auto reHookArrowDecl = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let)\s+(use[A-Z][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=\s*(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][A-Za-z0-9_$]*)\s*=>)re");
const auto reClassComponent = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?class\s+([A-Z][A-Za-z0-9_$]*)\s+extends\s+(?:React\.)?(?:Component|PureComponent)\b)re");
// An import statement; group 1 is the module specifier. Require calls do not count.
const auto reImport =
    util::compileRegex(R"re((?m)^\s*import\s+(?:[^'"]+\s+from\s+)?['"]([^'"]+)['"])re");
const auto reExtends = util::compileRegex(
    R"re((?m)class\s+[A-Z][A-Za-z0-9_$]*\s+extends\s+([A-Za-z_$][A-Za-z0-9_$.]*)\s*[{(])re");
// An opening tag of a capitalised, possibly dotted element.
const auto reJSXUsage = util::compileRegex(R"re(<([A-Z][A-Za-z0-9_$.]*)[\s/>])re");
const auto reCall = util::compileRegex(R"re((?m)\b([A-Za-z_$][A-Za-z0-9_$]*)\s*\()re");

const std::string kFunction = "function";
const std::string kType = "type";
const std::string kUnknown = "unknown";

// The module an import names: the part of the specifier after its last "/", located at the
// whole specifier.
Symbol importTarget(std::string_view spec) {
  size_t slash = spec.rfind('/');
  std::string_view name = slash == std::string_view::npos ? spec : spec.substr(slash + 1);
  return Symbol{std::string(name), kUnknown, std::string(spec), 0, ""};
}

}  // namespace

std::string patternError() {
  const std::pair<const char*, const RE2*> all[] = {
      {"reComponent", reComponent.get()},       {"reArrowComponent", reArrowComponent.get()},
      {"reHookFuncDecl", reHookFuncDecl.get()}, {"reHookArrowDecl", reHookArrowDecl.get()},
      {"reClassComponent", reClassComponent.get()}, {"reImport", reImport.get()},
      {"reExtends", reExtends.get()},           {"reJSXUsage", reJSXUsage.get()},
      {"reCall", reCall.get()}};
  for (const auto& [name, re] : all)
    if (!re->ok()) return std::string(name) + ": " + re->error();
  return "";
}

std::string Extractor::Language() const { return "React"; }

std::vector<std::string> Extractor::FileExtensions() const { return {"jsx", "tsx"}; }

util::Result<std::vector<Symbol>> Extractor::ExtractSymbols(const std::string& filePath,
                                                            std::string_view content) const {
  const std::string path = util::replaceAll(filePath, "\\", "/");
  const util::LineIndex lines(content);
  std::vector<Symbol> out;
  std::unordered_set<std::string> seen;
  auto addAll = [&](const RE2& re, const std::string& kind) {
    for (const auto& m : util::findAll(re, content)) {
      std::string_view name = m.str(content, 1);
      if (name.empty() || !seen.emplace(name).second) continue;
      out.push_back(Symbol{std::string(name), kind, path, lines.lineOf(m.start()), ""});
    }
  };
  addAll(*reComponent, kFunction);
  addAll(*reArrowComponent, kFunction);
  addAll(*reClassComponent, kType);
  addAll(*reHookFuncDecl, kFunction);
  addAll(*reHookArrowDecl, kFunction);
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
    std::string_view spec = m.str(content, 1);
    if (!specs.insert(spec).second) continue;
    out.push_back(Relation{file, importTarget(spec), std::string(kinds::Imports)});
  }

  // Inheritance: an extends clause belongs to the last class component declared at or before
  // it. Every clause counts, repeated ones included.
  const auto classes = util::findAll(*reClassComponent, content);
  size_t owner = 0;  // classes[0, owner) start at or before the current clause
  for (const auto& e : util::findAll(*reExtends, content)) {
    while (owner < classes.size() && classes[owner].start() <= e.start()) ++owner;
    if (owner == 0) continue;
    const auto& c = classes[owner - 1];
    out.push_back(Relation{Symbol{std::string(c.str(content, 1)), kType, path, lines.lineOf(c.start()), ""},
                           Symbol{std::string(e.str(content, 1)), kType, path, 0, ""},
                           std::string(kinds::Extends)});
  }

  // Function and arrow components in text order; each one's region runs from the end of its
  // declaration to the start of the next component, top-level code and other functions
  // included.
  std::vector<util::Match> comps = util::findAll(*reComponent, content);
  for (auto& m : util::findAll(*reArrowComponent, content)) comps.push_back(std::move(m));
  std::stable_sort(comps.begin(), comps.end(),
                   [](const util::Match& a, const util::Match& b) { return a.start() < b.start(); });
  for (size_t i = 0; i < comps.size(); ++i) {
    const auto& d = comps[i];
    const Symbol comp{std::string(d.str(content, 1)), kFunction, path, lines.lineOf(d.start()), ""};
    const size_t from = d.end();
    const size_t to = i + 1 < comps.size() ? comps[i + 1].start() : content.size();
    std::string_view body = to > from ? content.substr(from, to - from) : std::string_view();

    // Rendered elements, each once, the component itself left out.
    std::unordered_set<std::string_view> used;
    for (const auto& u : util::findAll(*reJSXUsage, body)) {
      std::string_view name = u.str(body, 1);
      if (name == comp.Name || !used.insert(name).second) continue;
      out.push_back(Relation{comp, Symbol{std::string(name), kFunction, path, lines.lineOf(from + u.start()), ""},
                             std::string(kinds::Uses)});
    }
    // Hook calls: every callee that starts with "use", each once.
    std::unordered_set<std::string_view> called;
    for (const auto& c : util::findAll(*reCall, body)) {
      std::string_view callee = c.str(body, 1);
      if (!util::startsWith(callee, "use") || !called.insert(callee).second) continue;
      out.push_back(Relation{comp, Symbol{std::string(callee), kFunction, path, lines.lineOf(from + c.start()), ""},
                             std::string(kinds::Calls)});
    }
  }
  return out;
}

std::shared_ptr<Extractor> NewExtractor() { return std::make_shared<Extractor>(); }

}  // namespace tarnwick::outline::reactext
