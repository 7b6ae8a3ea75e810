#include "outline/languages/generic/extractor.h"

#include <unordered_set>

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

util::Result<std::vector<Symbol>> Extractor::ExtractSymbols(const std::string& filePath,
                                                            std::string_view content) const {
  const std::string rel = util::replaceAll(filePath, "\\", "/");
  std::vector<Symbol> out;
  std::unordered_set<std::string_view> seen;
  auto pass = [&](const RE2& re, const char* kind) {
    for (const auto& m : util::findAll(re, content)) {
      std::string_view name = m.str(content, 1);
      if (!seen.insert(name).second) continue;
      out.push_back(Symbol{std::string(name), kind, rel, util::lineOf(content, m.start()), ""});
    }
  };
  pass(reFuncDef(), "function");
  pass(reVarAssign(), "variable");
  return out;
}

util::Result<std::vector<Relation>> Extractor::ExtractRelations(const std::string& filePath,
                                                                std::string_view content) const {
  const std::string rel = util::replaceAll(filePath, "\\", "/");
  std::vector<Relation> out;
  const auto defs = util::findAll(reFuncDef(), content);
  for (size_t i = 0; i < defs.size(); ++i) {
    const Symbol caller{std::string(defs[i].str(content, 1)), "function", rel, util::lineOf(content, defs[i].start()),
                        ""};
    const size_t bodyStart = static_cast<size_t>(defs[i].end());
    const size_t bodyEnd = i + 1 < defs.size() ? static_cast<size_t>(defs[i + 1].start()) : content.size();
    // A body can be empty or, when matches touch, start after the next definition's start.
    const std::string_view body =
        bodyEnd > bodyStart ? content.substr(bodyStart, bodyEnd - bodyStart) : std::string_view();
    auto pass = [&](const RE2& re, const char* kind, const char* relKind) {
      std::unordered_set<std::string_view> seen;
      for (const auto& m : util::findAll(re, body)) {
        std::string_view name = m.str(body, 1);
        if (name == caller.Name || !seen.insert(name).second) continue;
        out.push_back(Relation{caller,
                               Symbol{std::string(name), kind, rel,
                                      util::lineOf(content, bodyStart + static_cast<size_t>(m.start())), ""},
                               relKind});
      }
    };
    pass(reFuncCall(), "function", "calls");
    pass(reVarAssign(), "variable", "assigns");
  }
  return out;
}

}  // namespace tarnwick::outline::generic
