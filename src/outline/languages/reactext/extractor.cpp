#include "outline/languages/reactext/extractor.h"

#include <algorithm>
#include <utility>

#include "outline/languages/interface_heritage.h"
#include "outline/languages/script_common.h"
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

}  // namespace

std::string patternError() {
  return scriptcommon::patternError({{"reComponent", reComponent.get()},
                                     {"reArrowComponent", reArrowComponent.get()},
                                     {"reHookFuncDecl", reHookFuncDecl.get()},
                                     {"reHookArrowDecl", reHookArrowDecl.get()},
                                     {"reClassComponent", reClassComponent.get()},
                                     {"reImport", reImport.get()},
                                     {"reExtends", reExtends.get()},
                                     {"reJSXUsage", reJSXUsage.get()},
                                     {"reCall", reCall.get()}});
}

std::string Extractor::Language() const { return "React"; }

std::vector<std::string> Extractor::FileExtensions() const { return {"jsx", "tsx"}; }

util::Result<std::vector<Symbol>> Extractor::ExtractSymbols(const std::string& filePath,
                                                            std::string_view content) const {
  const std::string path = util::replaceAll(filePath, "\\", "/");
  const util::LineIndex lines(content);
  scriptcommon::SymbolSet symbols(path, lines);
  symbols.addAll(*reComponent, content, kFunction);
  symbols.addAll(*reArrowComponent, content, kFunction);
  symbols.addAll(*reClassComponent, content, kType);
  symbols.addAll(*reHookFuncDecl, content, kFunction);
  symbols.addAll(*reHookArrowDecl, content, kFunction);
  // Files in TypeScript syntax: interfaces with an extends list, so their inheritance has a
  // symbol to start from.
  if (scriptcommon::isTypeScriptPath(path))
    scriptcommon::addInheritingInterfaces(scriptcommon::findInterfaces(content), content, symbols);
  return symbols.take();
}

util::Result<std::vector<Relation>> Extractor::ExtractRelations(const std::string& filePath,
                                                                std::string_view content) const {
  const std::string path = util::replaceAll(filePath, "\\", "/");
  const util::LineIndex lines(content);
  std::vector<Relation> out;

  // Imports, each specifier once.
  scriptcommon::appendImports(*reImport, content, path, out);

  // Inheritance: an extends clause belongs to the last class component declared at or before
  // it. Every clause counts, repeated ones included.
  scriptcommon::appendExtends(*reClassComponent, *reExtends, content, path, lines, /*eachPairOnce=*/false, out);

  // Function and arrow components in text order; each one's region runs from the end of its
  // declaration to the start of the next component, top-level code and other functions
  // included.
  std::vector<util::Match> comps = util::findAll(*reComponent, content);
  for (auto& m : util::findAll(*reArrowComponent, content)) comps.push_back(std::move(m));
  std::stable_sort(comps.begin(), comps.end(),
                   [](const util::Match& a, const util::Match& b) { return a.start() < b.start(); });
  scriptcommon::appendComponentUses(comps, *reJSXUsage, *reCall, content, path, lines, out);

  // Files in TypeScript syntax: interface inheritance, comments and strings left out.
  if (scriptcommon::isTypeScriptPath(path)) {
    const auto interfaces = scriptcommon::findInterfaces(content);
    if (scriptcommon::anyInheritance(interfaces))
      scriptcommon::appendInterfaceExtends(interfaces, content, path, lines, ExtractSymbols(filePath, content).value(),
                                           out);
  }
  return out;
}

std::shared_ptr<Extractor> NewExtractor() { return std::make_shared<Extractor>(); }

}  // namespace tarnwick::outline::reactext
