#include "outline/languages/reactext/extractor.h"

#include <algorithm>
#include <utility>

#include "outline/languages/arrow_components.h"
#include "outline/languages/interface_heritage.h"
#include "outline/languages/script_common.h"
#include "outline/languages/script_scoped.h"
#include "util/line_index.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::reactext {

namespace {

// A function component: a capitalised function declared at a line start. The match ends just
// after the "<" or "(" that follows the name.
const auto reComponent = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:async\s+)?function\s+([A-Z][A-Za-z0-9_$]*)\s*[<(])re");
// An arrow component, optionally type-annotated and wrapped in React.memo(, React.forwardRef(
// or React.lazy(. The match ends just after "=>".
const auto reArrowComponent = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let)\s+([A-Z][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=\s*(?:React\.(?:memo|forwardRef|lazy)\s*\()?(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][A-Za-z0-9_$]*)\s*=>)re");
// Hooks: "use" followed by a capital letter, declared as a function or bound to an arrow.
const auto reHookFuncDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:async\s+)?function\s+(use[A-Z][A-Za-z0-9_$]*)\s*[<(])re");
const auto reHookArrowDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let)\s+(use[A-Z][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=\s*(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][A-Za-z0-9_$]*)\s*=>)re");
const auto reClassComponent = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?class\s+([A-Z][A-Za-z0-9_$]*)\s+extends\s+(?:React\.)?(?:Component|PureComponent)\b)re");
// An import statement; group 1 is the module specifier. Require calls do not count.
const auto reImport =
    util::lazyRegex(R"re((?m)^\s*import\s+(?:[^'"]+\s+from\s+)?['"]([^'"]+)['"])re");
const auto reExtends = util::lazyRegex(
    R"re((?m)class\s+[A-Z][A-Za-z0-9_$]*\s+extends\s+([A-Za-z_$][A-Za-z0-9_$.]*)\s*[{(])re");
// An opening tag of a capitalised, possibly dotted element.
const auto reJSXUsage = util::lazyRegex(R"re(<([A-Z][A-Za-z0-9_$.]*)[\s/>])re");
const auto reCall = util::lazyRegex(R"re((?m)\b([A-Za-z_$][A-Za-z0-9_$]*)\s*\()re");

}  // namespace

std::string patternError() {
  return util::patternError({{"reComponent", reComponent.get()},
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

// Every pattern runs once per file, only where it can match (ScriptFile): the declaration
// patterns at the line starts that fit them, imports where an import can start, the extends
// clause at each "class", calls at each name before a "(".
// Both lists of a file; without `calls` the calls (and rendered elements) are left out, for the
// scoped reader that records them anew (script_scoped.h).
static util::Result<FileExtraction> extract(const std::string& filePath, std::string_view content, bool calls,
                                            ResolveMode mode) {
  const scriptcommon::ScriptFile file(filePath, content);
  FileExtraction found;
  const bool typeScript = scriptcommon::isTypeScriptPath(file.path);

  const auto components = file.atLineStarts(*reComponent, "eaf");         // export, async, function
  const auto arrowComponents =
      mode == ResolveMode::Scoped
          ? scriptcommon::mergeByStart(file.atLineStarts(*reArrowComponent, "ecl"), scriptcommon::typedArrowComponents(file))
          : file.atLineStarts(*reArrowComponent, "ecl");  // export, const, let
  const auto classComponents = file.atLineStarts(*reClassComponent, "ec");   // export, class
  const auto interfaces = typeScript ? scriptcommon::findInterfaces(content) : std::vector<scriptcommon::InterfaceDecl>();
  {
    scriptcommon::SymbolSet symbols(file.path, file.lines);
    symbols.addAll(components, content, kinds::Function);
    symbols.addAll(arrowComponents, content, kinds::Function);
    symbols.addAll(classComponents, content, kinds::Type);
    symbols.addAll(file.atLineStarts(*reHookFuncDecl, "eaf"), content, kinds::Function);
    symbols.addAll(file.atLineStarts(*reHookArrowDecl, "ecl"), content, kinds::Function);
    // Files in TypeScript syntax: interfaces with an extends list, so their inheritance has a
    // symbol to start from.
    if (typeScript) scriptcommon::addInheritingInterfaces(interfaces, content, symbols);
    found.symbols = symbols.take();
  }

  std::vector<Relation>& out = found.relations;
  // Imports, each specifier once.
  scriptcommon::appendImports(file.imports(*reImport, /*withRequire=*/false), file, out);

  // Inheritance: an extends clause belongs to the last class component declared at or before
  // it. Every clause counts, repeated ones included.
  scriptcommon::appendExtends(classComponents, file.atWord(*reExtends, "class", "extends"), file,
                              /*eachPairOnce=*/false, out);

  // Function and arrow components in text order; each one's region runs from the end of its
  // declaration to the start of the next component, top-level code and other functions
  // included.
  std::vector<util::Match> comps = components;
  for (const auto& m : arrowComponents) comps.push_back(m);
  std::stable_sort(comps.begin(), comps.end(),
                   [](const util::Match& a, const util::Match& b) { return a.start() < b.start(); });
  if (calls) scriptcommon::appendComponentUses(comps, *reJSXUsage, {*reCall, "("}, file, out);

  // Files in TypeScript syntax: interface inheritance, comments and strings left out.
  if (typeScript && scriptcommon::anyInheritance(interfaces))
    scriptcommon::appendInterfaceExtends(interfaces, content, file.path, file.lines, found.symbols, out);
  return found;
}

util::Result<FileExtraction> Extractor::Extract(const std::string& filePath, std::string_view content) const {
  return scriptscoped::extract(mode_, filePath, content, {scriptcommon::isTypeScriptPath(filePath), true},
                               [&](bool calls) { return extract(filePath, content, calls, mode_); });
}

std::shared_ptr<Extractor> NewExtractor(ResolveMode mode) { return std::make_shared<Extractor>(mode); }

}  // namespace tarnwick::outline::reactext
