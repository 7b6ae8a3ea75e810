/*
 * Builds a rough outline of any text with regular expressions. Definitions (a name followed by "("
 * at a line start, after optional modifiers) and then assignments become symbols. Each body runs
 * from the end of one definition match to the start of the next, and is scanned for calls and
 * assignments, which become relations from that definition. Each pattern is compiled once, on its
 * first use.
 */
#include "outline/languages/generic/extractor.h"

#include <unordered_set>

#include "util/line_index.h"
#include "util/paths.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::generic {

const RE2& reFuncDef() {
  static const auto re = util::compileRegex(
      R"((?m)^[ \t]*(?:(?:public|private|protected|static|async|export|def|fun|fn)\s+)*(?:function\s+|func\s+)?([A-Za-z_][A-Za-z0-9_]*)\s*\()");
  return *re;
}

const RE2& reVarAssign() {
  static const auto re =
      util::compileRegex(R"((?m)^[ \t]*(?:var|let|const|my|our|local)?\s*\$?([A-Za-z_][A-Za-z0-9_]*)\s*(?::?=|:=))");
  return *re;
}

const RE2& reFuncCall() {
  static const auto re = util::compileRegex(R"((?m)\b([A-Za-z_][A-Za-z0-9_]*)\s*\()");
  return *re;
}

std::unique_ptr<Extractor> NewExtractor() { return std::make_unique<Extractor>(); }

util::Result<FileExtraction> Extractor::Extract(const std::string& filePath, std::string_view content) const {
  const std::string rel = util::toSlash(filePath);
  const util::LineIndex lines(content);
  const auto defs = util::findAll(reFuncDef(), content);
  FileExtraction out;

  // Symbols: definitions, then assignments, each name once.
  std::unordered_set<std::string_view> seen;
  // `seen` is shared by both passes, so a name already taken as a function is not added again as a
  // variable, and only its first match gives a line.
  auto symbols = [&](const std::vector<util::Match>& matches, const char* kind) {
    for (const auto& m : matches) {
      std::string_view name = m.str(content, 1);
      if (!seen.insert(name).second) continue;
      out.symbols.push_back(Symbol{std::string(name), kind, rel, lines.lineOf(m.start()), ""});
    }
  };
  symbols(defs, kinds::Function);
  symbols(util::findAll(reVarAssign(), content), kinds::Variable);

  // Relations: what each definition's body (up to the next definition) calls and assigns.
  for (size_t i = 0; i < defs.size(); ++i) {
    // Each definition match gets its own caller at its own line, so a name defined twice yields
    // relations from both places but only one symbol.
    const Symbol caller{std::string(defs[i].str(content, 1)), kinds::Function, rel, lines.lineOf(defs[i].start()), ""};
    const size_t bodyStart = static_cast<size_t>(defs[i].end());
    // For definitions at offsets 0 and 40 whose first match ends at 10, the body is [10, 40); the
    // last body runs to the end of the content.
    const size_t bodyEnd = i + 1 < defs.size() ? static_cast<size_t>(defs[i + 1].start()) : content.size();
    // A body can be empty or, when matches touch, start after the next definition's start.
    const std::string_view body =
        bodyEnd > bodyStart ? content.substr(bodyStart, bodyEnd - bodyStart) : std::string_view();
    // `once` is fresh for each pass over each body, so a name called three times gives one
    // relation, at its first match. Match offsets are relative to `body`, so `bodyStart` is added
    // back before the line lookup.
    auto pass = [&](const RE2& re, const char* kind, std::string_view relKind) {
      std::unordered_set<std::string_view> once;
      for (const auto& m : util::findAll(re, body)) {
        std::string_view name = m.str(body, 1);
        if (name == caller.Name || !once.insert(name).second) continue;
        out.relations.push_back(Relation{
            caller, Symbol{std::string(name), kind, rel, lines.lineOf(bodyStart + static_cast<size_t>(m.start())), ""},
            std::string(relKind)});
      }
    };
    pass(reFuncCall(), kinds::Function, kinds::Calls);
    pass(reVarAssign(), kinds::Variable, kinds::Assigns);
  }
  return out;
}

}  // namespace tarnwick::outline::generic
