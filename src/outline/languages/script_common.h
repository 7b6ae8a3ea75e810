#pragma once
// Passes the pattern-based JavaScript-family extractors (JavaScript, TypeScript, React,
// Next.js) share. Each extractor keeps its own patterns and decides which passes it runs and
// in what order; these functions only hold the loops that would otherwise be written out in
// every one of them.
#include <re2/re2.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "outline/extractor.h"
#include "util/line_index.h"
#include "util/regex.h"

namespace tarnwick::outline::scriptcommon {

// The module an import names: the part of the specifier after its last "/", located at the
// whole specifier.
Symbol importTarget(std::string_view spec);

// Symbols of one file in the order they are added, each name once: the first pass to find a
// name keeps it. Empty names are skipped.
class SymbolSet {
 public:
  SymbolSet(const std::string& path, const util::LineIndex& lines) : path_(path), lines_(lines) {}

  void add(std::string_view name, const std::string& kind, long offset);
  // Group 1 of every match, located at the start of its match.
  void addAll(const std::vector<util::Match>& matches, std::string_view content, const std::string& kind);
  std::vector<Symbol> take() { return std::move(out_); }

 private:
  const std::string& path_;
  const util::LineIndex& lines_;
  std::vector<Symbol> out_;
  std::unordered_set<std::string> seen_;
};

// One file as the extractors of this family read it: every pattern runs over the same
// prepared text, line index and line starts, each once per file.
struct ScriptFile {
  ScriptFile(const std::string& filePath, std::string_view content);

  const std::string path;  // "/"-separated
  const std::string_view content;
  const util::PreparedText text;
  const util::LineIndex lines;
  const util::LineStarts starts;

  // The matches of a pattern of the form `(?m)^[ \t]*X`, tried only at the line starts whose
  // first character (after spaces and tabs) is one of `firsts`, the characters X can begin with.
  std::vector<util::Match> atLineStarts(const RE2& re, std::string_view firsts) const;
  // The matches of a pattern whose every match starts with the literal `word` and holds
  // `alsoHolds` somewhere after it, tried only at the word's occurrences.
  std::vector<util::Match> atWord(const RE2& re, std::string_view word, std::string_view alsoHolds) const;
  // The matches of an import pattern: `(?m)^\s*import…`, and with withRequire also
  // `…|(?:^|\s)require\s*\(…`, tried where such statements can start.
  std::vector<util::Match> imports(const RE2& re, bool withRequire) const;
};

// Imports, each specifier once. The specifier is group 1, or group 2 where group 1 did not
// take part (a pattern with an alternative form, such as a require call).
void appendImports(const std::vector<util::Match>& imports, const ScriptFile& file, std::vector<Relation>& out);

// Inheritance: an extends clause (group 1 the parent) belongs to the last class declaration
// (group 1 the name) at or before it. With eachPairOnce a class and parent pair counts once,
// else every clause counts, repeated ones included.
void appendExtends(const std::vector<util::Match>& classes, const std::vector<util::Match>& clauses,
                   const ScriptFile& file, bool eachPairOnce, std::vector<Relation>& out);

// Declarations sorted by start, each followed by its region: the text from the end of the
// declaration to the start of the next one (or `limit`), so top-level code after a
// declaration counts as its own.
template <typename Fn>
void forEachRegion(const std::vector<util::Match>& decls, size_t limit, Fn&& fn) {
  for (size_t i = 0; i < decls.size(); ++i) {
    const auto& d = decls[i];
    const size_t from = d.end();
    const size_t to = i + 1 < decls.size() ? decls[i + 1].start() : limit;
    fn(d, from, to > from ? to : from);
  }
}

// The call pattern of an extractor: `\b(NAME)\s*[T]` with names of ASCII letters, digits,
// "_" and "$", T one of `terminators`.
struct CallPattern {
  const RE2& re;
  std::string_view terminators;
};

// Calls made by declared functions (group 1 the name): every callee in the function's region
// (ending at `limit` at the latest) except the function itself, each once.
void appendCalls(const std::vector<util::Match>& decls, const CallPattern& call, const ScriptFile& file, size_t limit,
                 std::vector<Relation>& out);

// For every component (group 1 the name) in its region: the capitalised elements it renders
// (reJSXUsage, group 1), itself left out, as uses; and the callees starting with "use"
// (the call pattern, group 1) as calls; each once per component.
void appendComponentUses(const std::vector<util::Match>& comps, const RE2& reJSXUsage, const CallPattern& call,
                         const ScriptFile& file, std::vector<Relation>& out);

}  // namespace tarnwick::outline::scriptcommon
