#include "outline/languages/script_common.h"

#include <set>

#include "util/text.h"

namespace tarnwick::outline::scriptcommon {

namespace {

const std::string kFunction = "function";
const std::string kType = "type";
const std::string kUnknown = "unknown";

}  // namespace

std::string patternError(std::initializer_list<std::pair<const char*, const RE2*>> patterns) {
  for (const auto& [name, re] : patterns)
    if (!re->ok()) return std::string(name) + ": " + re->error();
  return "";
}

Symbol importTarget(std::string_view spec) {
  size_t slash = spec.rfind('/');
  std::string_view name = slash == std::string_view::npos ? spec : spec.substr(slash + 1);
  return Symbol{std::string(name), kUnknown, std::string(spec), 0, ""};
}

void SymbolSet::add(std::string_view name, const std::string& kind, long offset) {
  if (name.empty() || !seen_.emplace(name).second) return;
  out_.push_back(Symbol{std::string(name), kind, path_, lines_.lineOf(offset), ""});
}

void SymbolSet::addAll(const RE2& re, std::string_view content, const std::string& kind) {
  for (const auto& m : util::findAll(re, content)) add(m.str(content, 1), kind, m.start());
}

void appendImports(const RE2& reImport, std::string_view content, const std::string& path,
                   std::vector<Relation>& out) {
  const Symbol file = fileSymbol(path);
  std::unordered_set<std::string_view> specs;
  for (const auto& m : util::findAll(reImport, content)) {
    std::string_view spec = m.has(1) ? m.str(content, 1) : m.str(content, 2);
    if (!specs.insert(spec).second) continue;
    out.push_back(Relation{file, importTarget(spec), std::string(kinds::Imports)});
  }
}

void appendExtends(const RE2& reClass, const RE2& reExtends, std::string_view content,
                   const std::string& path, const util::LineIndex& lines, bool eachPairOnce,
                   std::vector<Relation>& out) {
  const auto classes = util::findAll(reClass, content);
  std::set<std::pair<std::string_view, std::string_view>> pairs;
  size_t owner = 0;  // classes[0, owner) start at or before the current clause
  for (const auto& e : util::findAll(reExtends, content)) {
    while (owner < classes.size() && classes[owner].start() <= e.start()) ++owner;
    if (owner == 0) continue;
    const auto& c = classes[owner - 1];
    std::string_view name = c.str(content, 1), parent = e.str(content, 1);
    if (eachPairOnce && !pairs.emplace(name, parent).second) continue;
    out.push_back(Relation{Symbol{std::string(name), kType, path, lines.lineOf(c.start()), ""},
                           Symbol{std::string(parent), kType, path, 0, ""}, std::string(kinds::Extends)});
  }
}

void appendCalls(const std::vector<util::Match>& decls, const RE2& reCall, std::string_view content,
                 const std::string& path, const util::LineIndex& lines, std::vector<Relation>& out) {
  forEachRegion(decls, content, [&](const util::Match& d, size_t from, std::string_view body) {
    const Symbol caller{std::string(d.str(content, 1)), kFunction, path, lines.lineOf(d.start()), ""};
    std::unordered_set<std::string_view> seen;
    for (const auto& c : util::findAll(reCall, body)) {
      std::string_view callee = c.str(body, 1);
      if (callee == caller.Name || !seen.insert(callee).second) continue;
      out.push_back(Relation{caller, Symbol{std::string(callee), kFunction, path, lines.lineOf(from + c.start()), ""},
                             std::string(kinds::Calls)});
    }
  });
}

void appendComponentUses(const std::vector<util::Match>& comps, const RE2& reJSXUsage, const RE2& reCall,
                         std::string_view content, const std::string& path, const util::LineIndex& lines,
                         std::vector<Relation>& out) {
  forEachRegion(comps, content, [&](const util::Match& d, size_t from, std::string_view body) {
    const Symbol comp{std::string(d.str(content, 1)), kFunction, path, lines.lineOf(d.start()), ""};
    // Rendered elements, each once, the component itself left out.
    std::unordered_set<std::string_view> used;
    for (const auto& u : util::findAll(reJSXUsage, body)) {
      std::string_view name = u.str(body, 1);
      if (name == comp.Name || !used.insert(name).second) continue;
      out.push_back(Relation{comp, Symbol{std::string(name), kFunction, path, lines.lineOf(from + u.start()), ""},
                             std::string(kinds::Uses)});
    }
    // Hook calls: every callee that starts with "use", each once.
    std::unordered_set<std::string_view> called;
    for (const auto& c : util::findAll(reCall, body)) {
      std::string_view callee = c.str(body, 1);
      if (!util::startsWith(callee, "use") || !called.insert(callee).second) continue;
      out.push_back(Relation{comp, Symbol{std::string(callee), kFunction, path, lines.lineOf(from + c.start()), ""},
                             std::string(kinds::Calls)});
    }
  });
}

}  // namespace tarnwick::outline::scriptcommon
