/*
 * Implements the shared passes of the pattern-based script extractors. A ScriptFile prepares text,
 * line index and line starts once, and its finders pick the offsets where a pattern can match and
 * run it only there. The append functions then turn matches into symbols and relations.
 * forEachRegion gives each declaration the text up to the next one, and callees or elements found
 * there are recorded once per region. Whole-file matches read their groups from file.content,
 * while matches found inside a region read them from that region's body, with offsets shifted by
 * `from`.
 */
#include "outline/languages/script_common.h"

#include <algorithm>
#include <set>

#include "util/paths.h"
#include "util/text.h"

namespace tarnwick::outline::scriptcommon {

namespace {


}  // namespace

Symbol importTarget(std::string_view spec) {
  size_t slash = spec.rfind('/');
  std::string_view name = slash == std::string_view::npos ? spec : spec.substr(slash + 1);
  return Symbol{std::string(name), kinds::Unknown, std::string(spec), 0, ""};
}

// seen_ keeps a copy of each name, so a later add of the same name under another kind is dropped.
// The line number is taken from the offset through the file's line index.
void SymbolSet::add(std::string_view name, const std::string& kind, long offset) {
  if (name.empty() || !seen_.emplace(name).second) return;
  out_.push_back(Symbol{std::string(name), kind, path_, lines_.lineOf(offset), ""});
}

void SymbolSet::addAll(const std::vector<util::Match>& matches, std::string_view content, const std::string& kind) {
  for (const auto& m : matches) add(m.str(content, 1), kind, m.start());
}

ScriptFile::ScriptFile(const std::string& filePath, std::string_view content)
    : path(util::toSlash(filePath)), content(content), text(content), lines(content), starts(text.text(), lines) {}

std::vector<util::Match> ScriptFile::atLineStarts(const RE2& re, std::string_view firsts) const {
  return util::findAllAt(re, text, starts.where(firsts));
}

// This is a cheap gate. If `word` never occurs, or `alsoHolds` is absent from the text after its
// first occurrence, no match can exist and the pattern is not run at all.
std::vector<util::Match> ScriptFile::atWord(const RE2& re, std::string_view word, std::string_view alsoHolds) const {
  const std::vector<size_t> at = util::occurrences(text.text(), word);
  if (at.empty() || !util::contains(text.text().substr(at[0]), alsoHolds)) return {};
  return util::findAllAt(re, text, at);
}

std::vector<util::Match> ScriptFile::imports(const RE2& re, bool withRequire) const {
  const std::string_view t = text.text();
  // Import candidates are the line starts that precede an "import". For example, "  import x from
  // 'y'" is tried at the start of its line, so the pattern's `^\s*` can take the indentation.
  std::vector<size_t> at = util::lineStartsBefore(t, "import");
  if (withRequire) {
    // A require call starts at the line start or the white space just before the word.
    for (size_t k : util::occurrences(t, "require")) {
      // The offset just before "require" lets the pattern's `\s` alternative take the preceding
      // space. The k > 0 guard keeps offset 0, where only the word itself can start a match, from
      // wrapping around.
      if (k > 0) at.push_back(k - 1);
      at.push_back(k);
    }
    // Require offsets arrive after the import offsets and can repeat them, so sorting and removing
    // duplicates keep the list ascending with each offset tried once.
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
  }
  return util::findAllAt(re, text, at);
}

void appendImports(const std::vector<util::Match>& imports, const ScriptFile& file, std::vector<Relation>& out) {
  const Symbol fileSym = fileSymbol(file.path);
  std::unordered_set<std::string_view> specs;
  for (const auto& m : imports) {
    // A require-style alternative leaves group 1 unset and carries its specifier in group 2.
    std::string_view spec = m.has(1) ? m.str(file.content, 1) : m.str(file.content, 2);
    // The set holds views into file.content, so duplicates compare by text and the first
    // occurrence of a specifier is the one kept.
    if (!specs.insert(spec).second) continue;
    out.push_back(Relation{fileSym, importTarget(spec), std::string(kinds::Imports)});
  }
}

void appendExtends(const std::vector<util::Match>& classes, const std::vector<util::Match>& clauses,
                   const ScriptFile& file, bool eachPairOnce, std::vector<Relation>& out) {
  std::set<std::pair<std::string_view, std::string_view>> pairs;
  // owner only moves forward, so both `classes` and `clauses` must be sorted by start.
  size_t owner = 0;  // classes[0, owner) start at or before the current clause
  for (const auto& e : clauses) {
    while (owner < classes.size() && classes[owner].start() <= e.start()) ++owner;
    // A clause that comes before every class declaration has no owner and is skipped.
    if (owner == 0) continue;
    const auto& c = classes[owner - 1];
    std::string_view name = c.str(file.content, 1), parent = e.str(file.content, 1);
    if (eachPairOnce && !pairs.emplace(name, parent).second) continue;
    out.push_back(Relation{Symbol{std::string(name), kinds::Type, file.path, file.lines.lineOf(c.start()), ""},
                           Symbol{std::string(parent), kinds::Type, file.path, 0, ""}, std::string(kinds::Extends)});
  }
}

namespace {

const util::IdentifierChars kNameChars = util::identifierChars(/*dollar=*/true);

// The call pattern's matches in [from, to), as a text of its own, tried at the names before
// its terminators.
std::vector<util::Match> callsIn(const CallPattern& call, const ScriptFile& file, size_t from, size_t to) {
  if (to <= from) return {};
  const std::vector<size_t> at =
      util::identifierStarts(file.text.text().substr(from, to - from), kNameChars, call.terminators);
  return util::findAllAt(call.re, file.text, from, to, at);
}

}  // namespace

void appendCalls(const std::vector<util::Match>& decls, const CallPattern& call, const ScriptFile& file, size_t limit,
                 std::vector<Relation>& out) {
  forEachRegion(decls, limit, [&](const util::Match& d, size_t from, size_t to) {
    const std::string_view body = file.content.substr(from, to - from);
    const Symbol caller{std::string(d.str(file.content, 1)), kinds::Function, file.path, file.lines.lineOf(d.start()),
                        ""};
    std::unordered_set<std::string_view> seen;
    for (const auto& c : callsIn(call, file, from, to)) {
      std::string_view callee = c.str(body, 1);
      // A function calling itself is not recorded, and each callee counts once per caller, at its
      // first call.
      if (callee == caller.Name || !seen.insert(callee).second) continue;
      out.push_back(Relation{
          caller, Symbol{std::string(callee), kinds::Function, file.path, file.lines.lineOf(from + c.start()), ""},
          std::string(kinds::Calls)});
    }
  });
}

void appendComponentUses(const std::vector<util::Match>& comps, const RE2& reJSXUsage, const CallPattern& call,
                         const ScriptFile& file, std::vector<Relation>& out) {
  // Components run to the end of the file, so the last component's region takes all remaining
  // text.
  forEachRegion(comps, file.content.size(), [&](const util::Match& d, size_t from, size_t to) {
    const std::string_view body = file.content.substr(from, to - from);
    const Symbol comp{std::string(d.str(file.content, 1)), kinds::Function, file.path, file.lines.lineOf(d.start()),
                      ""};
    // Rendered elements, each once, the component itself left out.
    std::unordered_set<std::string_view> used;
    // A declaration followed directly by the next one leaves an empty region, which is not
    // searched for elements.
    if (to > from) {
      for (const auto& u : util::findAllIn(reJSXUsage, file.text, from, to)) {
        std::string_view name = u.str(body, 1);
        if (name == comp.Name || !used.insert(name).second) continue;
        out.push_back(Relation{
            comp, Symbol{std::string(name), kinds::Function, file.path, file.lines.lineOf(from + u.start()), ""},
            std::string(kinds::Uses)});
      }
    }
    // Hook calls: every callee that starts with "use", each once.
    std::unordered_set<std::string_view> called;
    for (const auto& c : callsIn(call, file, from, to)) {
      std::string_view callee = c.str(body, 1);
      // Any callee whose name begins with the letters "use" counts as a hook call, and only its
      // first call in the region is recorded.
      if (!util::startsWith(callee, "use") || !called.insert(callee).second) continue;
      out.push_back(Relation{
          comp, Symbol{std::string(callee), kinds::Function, file.path, file.lines.lineOf(from + c.start()), ""},
          std::string(kinds::Calls)});
    }
  });
}

}  // namespace tarnwick::outline::scriptcommon
