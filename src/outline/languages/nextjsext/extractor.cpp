#include "outline/languages/nextjsext/extractor.h"

#include "outline/languages/arrow_components.h"
#include "outline/languages/interface_heritage.h"
#include "outline/languages/script_common.h"
#include "outline/languages/script_scoped.h"
#include "util/line_index.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::nextjsext {

namespace {

// A "use client" or "use server" directive at a line start; group 1 is client or server.
const auto reDirective = util::lazyRegex(R"re((?m)^[ \t]*['"]use (client|server)['"])re");
// An exported function with one of the names Next.js calls by convention.
const auto reNextExport = util::lazyRegex(
    R"re((?m)^[ \t]*export\s+(?:async\s+)?(?:default\s+)?function\s+((?:getServerSideProps|getStaticProps|getStaticPaths|generateMetadata|generateStaticParams|middleware|default))\s*[<(])re");
// A default-exported function with a capitalised name: a page or layout.
const auto reDefaultExport = util::lazyRegex(
    R"re((?m)^[ \t]*export\s+default\s+(?:async\s+)?function\s+([A-Z][A-Za-z0-9_$]*)\s*[<(])re");
// A capitalised const or let, optionally type-annotated, bound to an arrow function.
const auto reDefaultArrow = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let)\s+([A-Z][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=\s*(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][A-Za-z0-9_$]*)\s*=>)re");
// An exported route handler named after an HTTP method, or "handler".
const auto reAPIHandler = util::lazyRegex(
    R"re((?m)^[ \t]*export\s+(?:async\s+)?function\s+(GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS|handler)\s*[<(])re");
// Any function declared at a line start; the match ends just after the "<" or "(".
const auto reFuncDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:async\s+)?function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*[<(])re");
const auto reClassDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?class\s+([A-Za-z_$][A-Za-z0-9_$]*))re");
// An import statement; group 1 is the module specifier. Require calls do not count.
const auto reImport =
    util::lazyRegex(R"re((?m)^\s*import\s+(?:[^'"]+\s+from\s+)?['"]([^'"]+)['"])re");
// An opening tag of a capitalised, possibly dotted element.
const auto reJSXUsage = util::lazyRegex(R"re(<([A-Z][A-Za-z0-9_$.]*)[\s/>])re");
const auto reCall = util::lazyRegex(R"re((?m)\b([A-Za-z_$][A-Za-z0-9_$]*)\s*\()re");

}  // namespace

std::string patternError() {
  return util::patternError({{"reDirective", reDirective.get()},
                             {"reNextExport", reNextExport.get()},
                             {"reDefaultExport", reDefaultExport.get()},
                             {"reDefaultArrow", reDefaultArrow.get()},
                             {"reAPIHandler", reAPIHandler.get()},
                             {"reFuncDecl", reFuncDecl.get()},
                             {"reClassDecl", reClassDecl.get()},
                             {"reImport", reImport.get()},
                             {"reJSXUsage", reJSXUsage.get()},
                             {"reCall", reCall.get()}});
}

std::string Extractor::Language() const { return "NextJS"; }

std::vector<std::string> Extractor::FileExtensions() const { return {"jsx", "tsx", "js", "ts"}; }

// Every pattern runs once per file, only where it can match (ScriptFile): the declaration
// patterns at the line starts that fit them, imports where an import can start, calls at each
// name before a "(".
// Both lists of a file; without `calls` the calls (and rendered elements) are left out, for the
// scoped reader that records them anew (script_scoped.h).
static util::Result<FileExtraction> extract(const std::string& filePath, std::string_view content, bool calls,
                                            ResolveMode mode) {
  const scriptcommon::ScriptFile file(filePath, content);
  FileExtraction found;
  const bool typeScript = scriptcommon::isTypeScriptPath(file.path);

  const auto functions = file.atLineStarts(*reFuncDecl, "eaf");  // export, async, function
  const auto interfaces = typeScript ? scriptcommon::findInterfaces(content) : std::vector<scriptcommon::InterfaceDecl>();
  {
    scriptcommon::SymbolSet symbols(file.path, file.lines);
    for (const auto& m : file.atLineStarts(*reDirective, "'\""))
      symbols.add("use " + std::string(m.str(content, 1)), kinds::Constant, m.start());
    // The names Next.js calls by convention first, so they keep their own lines; the catch-all
    // function pattern then adds only the remaining functions.
    symbols.addAll(file.atLineStarts(*reNextExport, "e"), content, kinds::Function);
    symbols.addAll(file.atLineStarts(*reAPIHandler, "e"), content, kinds::Function);
    symbols.addAll(file.atLineStarts(*reDefaultExport, "e"), content, kinds::Function);
    const auto arrows = file.atLineStarts(*reDefaultArrow, "ecl");  // export, const, let
    symbols.addAll(mode == ResolveMode::Scoped
                       ? scriptcommon::mergeByStart(arrows, scriptcommon::typedArrowComponents(file))
                       : arrows,
                   content, kinds::Function);
    symbols.addAll(functions, content, kinds::Function);
    symbols.addAll(file.atLineStarts(*reClassDecl, "ec"), content, kinds::Type);  // export, class
    // Files in TypeScript syntax: interfaces with an extends list, so their inheritance has a
    // symbol to start from.
    if (typeScript) scriptcommon::addInheritingInterfaces(interfaces, content, symbols);
    found.symbols = symbols.take();
  }

  std::vector<Relation>& out = found.relations;
  // Imports, each specifier once.
  scriptcommon::appendImports(file.imports(*reImport, /*withRequire=*/false), file, out);

  // Every declared function, whatever its name; its region runs from the end of its
  // declaration to the start of the next, arrow components and top-level code included.
  // Rendered elements (the function itself left out) and hook calls, each once per function.
  if (calls) scriptcommon::appendComponentUses(functions, *reJSXUsage, {*reCall, "("}, file, out);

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

}  // namespace tarnwick::outline::nextjsext
