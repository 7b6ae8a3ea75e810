#include "outline/languages/phpext/extractor.h"

#include <re2/re2.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_set>

#include "outline/languages/phpext/render.h"
#include "util/line_index.h"
#include "util/paths.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::phpext {

namespace {

using util::compileRegex;
using util::findAll;

// Declarations. Each needs the whole declaring keyword at a line start, with the modifiers
// PHP allows before it.
const auto reClassDecl =
    util::lazyRegex(R"re((?m)^[ \t]*(?:abstract\s+|final\s+)?class\s+([A-Za-z_][A-Za-z0-9_]*)\b)re");
const auto reInterfDecl =
    util::lazyRegex(R"re((?m)^[ \t]*interface\s+([A-Za-z_][A-Za-z0-9_]*)\b)re");
const auto reTraitDecl = util::lazyRegex(R"re((?m)^[ \t]*trait\s+([A-Za-z_][A-Za-z0-9_]*)\b)re");
const auto reFuncDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:public\s+|private\s+|protected\s+|static\s+|abstract\s+|final\s+)*function\s+([A-Za-z_][A-Za-z0-9_]*)\s*\()re");
const auto reConstDecl =
    util::lazyRegex(R"re((?m)^[ \t]*(?:(?:public|protected|private)\s+)?const\s+([A-Za-z_][A-Za-z0-9_]*)\s*=)re");
const auto reDefineFn =
    util::lazyRegex(R"re((?m)^\s*define\s*\(\s*['"]([A-Za-z_][A-Za-z0-9_]*)['"])re");

// Relations.
const auto reExtends =
    util::lazyRegex(R"re((?m)\bclass\s+([A-Za-z_][A-Za-z0-9_]*)\s+extends\s+([A-Za-z_][A-Za-z0-9_\\]*))re");
const auto reImplements = util::lazyRegex(
    R"re((?m)\bclass\s+([A-Za-z_][A-Za-z0-9_]*)(?:[^{]*)\bimplements\s+([A-Za-z_][A-Za-z0-9_,\s\\]*))re");
const auto reUseTrait = util::lazyRegex(R"re((?m)^[ \t]*use\s+([A-Za-z_][A-Za-z0-9_\\,\s]*);)re");
const auto reUseNS = util::lazyRegex(
    R"re((?m)^[ \t]*use\s+((?:[A-Za-z_][A-Za-z0-9_\\]*))(?:\s+as\s+[A-Za-z_][A-Za-z0-9_]*)?\s*;)re");
const auto reRequire =
    util::lazyRegex(R"re((?m)(?:require|require_once|include|include_once)\s*(?:\(?\s*)['"]([^'"]+)['"])re");
const auto reCall = util::lazyRegex(R"re((?m)\b([A-Za-z_][A-Za-z0-9_]*)\s*\()re");

// White space skipped before a declaration's first character when taking its line.
bool isLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n'; }

// The offset of the match's first non-white-space character (its end when it has none).
size_t firstVisible(std::string_view content, const util::Match& m) {
  size_t i = static_cast<size_t>(m.start());
  const size_t end = static_cast<size_t>(m.end());
  while (i < end && isLeadingSpace(content[i])) ++i;
  return i;
}

// Ascending offsets of every occurrence of either literal.
std::vector<size_t> occurrencesOfEither(std::string_view t, std::string_view a, std::string_view b) {
  std::vector<size_t> x = util::occurrences(t, a), y = util::occurrences(t, b), out;
  out.reserve(x.size() + y.size());
  std::merge(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(out));
  return out;
}

const util::IdentifierChars kIdentChars = util::identifierChars(/*dollar=*/false);

}  // namespace

std::string_view shortName(std::string_view name) {
  auto slash = name.rfind('\\');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string patternError() {
  return util::patternError({{"reClassDecl", reClassDecl.get()},
                             {"reInterfDecl", reInterfDecl.get()},
                             {"reTraitDecl", reTraitDecl.get()},
                             {"reFuncDecl", reFuncDecl.get()},
                             {"reConstDecl", reConstDecl.get()},
                             {"reDefineFn", reDefineFn.get()},
                             {"reExtends", reExtends.get()},
                             {"reImplements", reImplements.get()},
                             {"reUseTrait", reUseTrait.get()},
                             {"reUseNS", reUseNS.get()},
                             {"reRequire", reRequire.get()},
                             {"reCall", reCall.get()}});
}

std::shared_ptr<Extractor> NewExtractor(ResolveMode mode) { return std::make_shared<Extractor>(mode); }

FileAnalysis::FileAnalysis(const std::string& filePath, std::string_view content, bool scopedReading)
    : path(util::toSlash(filePath)), text(content), lines(content), scoped(scopedReading) {
  if (scoped) readTokens();
  else readPatterns();
}

const Symbol* FileAnalysis::enclosing(size_t offset) const {
  // The innermost body: the last one starting at or before the offset that still holds it.
  auto it = std::upper_bound(bodies_.begin(), bodies_.end(), offset,
                             [](size_t o, const Body& b) { return o < b.begin; });
  while (it != bodies_.begin()) {
    --it;
    if (offset < it->end) return &it->symbol;
  }
  return nullptr;
}

// Every pattern runs once per file, only where it can match: the line-start patterns at the
// line starts that fit them, the class-header patterns at each "class" (and only when the file
// holds their keyword after it), inclusions at each "require" and "include", and the call
// pattern at each identifier before a "(". The results are those of running each pattern over
// the whole text.
void FileAnalysis::readPatterns() {
  const std::string_view content = text.original();
  const std::string_view t = text.text();
  // Each line-start pattern runs at the line starts whose first character (after spaces and
  // tabs) its keywords can begin with; define() may follow any white space.
  const util::LineStarts starts(t, lines);
  std::vector<Symbol>& symbols = found.symbols;
  std::vector<Relation>& relations = found.relations;

  // Symbols, each name once, in the order of the patterns.
  {
    std::unordered_set<std::string_view> seen;
    auto addAll = [&](const std::vector<util::Match>& matches, const char* kind) {
      for (const auto& m : matches) {
        std::string_view name = m.str(content, 1);
        if (name.empty() || !seen.insert(name).second) continue;
        symbols.push_back(Symbol{std::string(name), kind, path, lines.lineOf(firstVisible(content, m)), ""});
      }
    };
    addAll(util::findAllAt(*reClassDecl, text, starts.where("afc")), kinds::Struct);
    addAll(util::findAllAt(*reInterfDecl, text, starts.where("i")), kinds::Interface);
    addAll(util::findAllAt(*reTraitDecl, text, starts.where("t")), kinds::Type);
    functions = util::findAllAt(*reFuncDecl, text, starts.where("psaf"));
    addAll(functions, kinds::Function);
    addAll(util::findAllAt(*reConstDecl, text, starts.where("pc")), kinds::Constant);
    addAll(util::findAllAt(*reDefineFn, text, util::lineStartsBefore(t, "define")), kinds::Constant);
  }

  const Symbol file = fileSymbol(path);

  // Inclusions of a literal path.
  {
    std::unordered_set<std::string_view> seen;
    for (const auto& m : util::findAllAt(*reRequire, text, occurrencesOfEither(t, "require", "include"))) {
      std::string_view target = m.str(content, 1);
      if (!seen.insert(target).second) continue;
      std::string name(target);
      relations.push_back(Relation{file, Symbol{name, kinds::Unknown, name, 0, ""}, std::string(kinds::Imports)});
    }
  }

  // Namespace imports: known by their short class name, located by the qualified one.
  std::vector<util::Match> useMatches;  // trait uses, read below
  if (const auto uses = starts.where("u"); !uses.empty()) {
    std::unordered_set<std::string_view> seen;
    for (const auto& m : util::findAllAt(*reUseNS, text, uses)) {
      std::string_view qualified = m.str(content, 1);
      if (!seen.insert(qualified).second) continue;
      relations.push_back(
          Relation{file, Symbol{std::string(shortName(qualified)), kinds::Unknown, std::string(qualified), 0, ""},
                   std::string(kinds::Imports)});
    }
    useMatches = util::findAllAt(*reUseTrait, text, uses);
  }

  auto classSymbol = [&](const util::Match& m) {
    return Symbol{std::string(m.str(content, 1)), kinds::Struct, path, lines.lineOf(static_cast<size_t>(m.start())),
                  ""};
  };

  // Inheritance and implemented interfaces: both patterns start at a "class".
  const std::vector<size_t> classWords = util::occurrences(t, "class");
  const bool withExtends = !classWords.empty() && util::contains(t.substr(classWords[0]), "extends");
  const bool withImplements = !classWords.empty() && util::contains(t.substr(classWords[0]), "implements");
  if (withExtends) {
    for (const auto& m : util::findAllAt(*reExtends, text, classWords)) {
      relations.push_back(Relation{classSymbol(m),
                                   Symbol{std::string(shortName(m.str(content, 2))), kinds::Struct, path, 0, ""},
                                   std::string(kinds::Extends)});
    }
  }

  // Implemented interfaces, one relation per listed name.
  if (withImplements) {
    for (const auto& m : util::findAllAt(*reImplements, text, classWords)) {
      const Symbol cls = classSymbol(m);
      for (const auto& piece : util::splitString(m.str(content, 2), ",")) {
        std::string_view name = util::trimSpace(piece);
        if (name.empty()) continue;
        relations.push_back(Relation{cls, Symbol{std::string(shortName(name)), kinds::Interface, path, 0, ""},
                                     std::string(kinds::Implements)});
      }
    }
  }

  // Use statements: trait uses, and namespace imports read the same way.
  {
    std::unordered_set<std::string> seen;
    for (const auto& m : useMatches) {
      for (const auto& piece : util::splitString(m.str(content, 1), ",")) {
        std::string name = util::trimSpaceCopy(piece);
        if (name.empty() || !seen.insert(name).second) continue;
        relations.push_back(Relation{file, Symbol{name, kinds::Type, path, 0, ""}, std::string(kinds::Uses)});
      }
    }
  }

  // Calls: each declaration's region runs from the end of its header to the next declaration.
  const auto& decls = functions;
  bodies_.reserve(decls.size());
  for (size_t i = 0; i < decls.size(); ++i) {
    const auto& d = decls[i];
    const std::string_view caller = d.str(content, 1);
    const Symbol from{std::string(caller), kinds::Function, path, lines.lineOf(firstVisible(content, d)), ""};
    const size_t begin = static_cast<size_t>(d.end());
    const size_t end = i + 1 < decls.size() ? static_cast<size_t>(decls[i + 1].start()) : content.size();
    bodies_.push_back(Body{static_cast<size_t>(d.start()), end, from});
    const std::string_view body = content.substr(begin, end - begin);
    const std::vector<size_t> callStarts = util::identifierStarts(t.substr(begin, end - begin), kIdentChars, "(");
    std::unordered_set<std::string_view> seen;
    for (const auto& c : util::findAllAt(*reCall, text, begin, end, callStarts)) {
      std::string_view callee = c.str(body, 1);
      if (callee == caller || !seen.insert(callee).second) continue;
      relations.push_back(Relation{
          from,
          Symbol{std::string(callee), kinds::Function, path, lines.lineOf(begin + static_cast<size_t>(c.start())), ""},
          std::string(kinds::Calls)});
    }
  }
}

util::Result<FileExtraction> Extractor::Extract(const std::string& filePath, std::string_view content) const {
  FileAnalysis a(filePath, content, scoped());
  if (mode_ == ResolveMode::Scoped) appendRenderEdges(a, content, a.found.relations);
  return std::move(a.found);
}

}  // namespace tarnwick::outline::phpext
