#include "outline/languages/jsext/extractor.h"

#include <algorithm>

#include "outline/languages/script_common.h"
#include "outline/languages/script_scoped.h"
#include "util/line_index.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::jsext {

namespace {

// A function declaration at a line start, optionally exported (also as default), async or a
// generator; the star may stand with or without white space around it. Group 1 is the name;
// the match ends just after the "(" of the parameter list.
const auto reFuncDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:async\s+)?function(?:\s+\*?|\s*\*)\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*\()re");
// A variable bound to an arrow function (group 1) or to a function expression (group 2).
const auto reArrowOrExpr = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][A-Za-z0-9_$]*)\s*=>|^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*(?:async\s+)?function)re");
const auto reClassDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?class\s+([A-Za-z_$][A-Za-z0-9_$]*))re");
// A binding with an initialiser on the same line that does not start with "(" or "{".
const auto reVarDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*(?:[^({\n][^\n]*))re");
// An import statement (group 1) or a require call at a line start or after white space (group 2).
const auto reImport = util::lazyRegex(
    R"re((?m)^\s*import\s+(?:[^'"]+\s+from\s+)?['"]([^'"]+)['"]|(?:^|\s)require\s*\(\s*['"]([^'"]+)['"]\s*\))re");
const auto reCall = util::lazyRegex(R"re((?m)\b([A-Za-z_$][A-Za-z0-9_$]*)\s*\()re");
// A class header with an extends clause; group 1 is the parent, possibly dotted.
const auto reExtends = util::lazyRegex(
    R"re((?m)class\s+[A-Za-z_$][A-Za-z0-9_$]*\s+extends\s+([A-Za-z_$][A-Za-z0-9_$.]*)\s*[{(])re");
// A function exported the CommonJS way at a line start: `exports.NAME = function (`,
// `module.exports.NAME = async function* NAME2(`, or an arrow (`exports.NAME = (a) =>`,
// `exports.NAME = async a =>`). Group 1 is the exported name; a function form's match ends
// just after the "(" of its parameter list, an arrow's just after "=>". A name written right
// after the keyword (`function$x(`) is a call of another function, not a function expression.
const auto reCommonJsExport = util::lazyRegex(
    R"re((?m)^[ \t]*(?:module\.)?exports\.([A-Za-z_$][A-Za-z0-9_$]*)\s*=\s*(?:async\s+)?(?:function(?:\s*\(|\s*\*\s*(?:[A-Za-z_$][A-Za-z0-9_$]*\s*)?\(|\s+[A-Za-z_$][A-Za-z0-9_$]*\s*\()|(?:\([^)]*\)|[A-Za-z_$][A-Za-z0-9_$]*)\s*=>))re");

}  // namespace

std::string patternError() {
  return util::patternError({{"reFuncDecl", reFuncDecl.get()},
                             {"reArrowOrExpr", reArrowOrExpr.get()},
                             {"reClassDecl", reClassDecl.get()},
                             {"reVarDecl", reVarDecl.get()},
                             {"reImport", reImport.get()},
                             {"reCall", reCall.get()},
                             {"reExtends", reExtends.get()},
                             {"reCommonJsExport", reCommonJsExport.get()}});
}

std::string Extractor::Language() const { return "JavaScript"; }

std::vector<std::string> Extractor::FileExtensions() const { return {"js", "mjs", "cjs"}; }

// Every pattern runs once per file, only where it can match (ScriptFile): the declaration
// patterns at the line starts that fit them, imports where an import or require can start, the
// extends clause at each "class", calls at each name before a "(".
// Both lists of a file; without `calls` the calls (and rendered elements) are left out, for the
// scoped reader that records them anew (script_scoped.h).
static util::Result<FileExtraction> extract(const std::string& filePath, std::string_view content, bool calls) {
  const scriptcommon::ScriptFile file(filePath, content);
  FileExtraction found;

  const auto decls = file.atLineStarts(*reFuncDecl, "eaf");        // export, async, function
  const auto classes = file.atLineStarts(*reClassDecl, "ec");      // export, class
  const auto exported = file.atLineStarts(*reCommonJsExport, "me");  // module, exports
  {
    scriptcommon::SymbolSet symbols(file.path, file.lines);
    symbols.addAll(decls, content, kinds::Function);
    for (const auto& m : file.atLineStarts(*reArrowOrExpr, "eclv")) {  // export, const, let, var
      if (m.has(1)) {
        symbols.add(m.str(content, 1), kinds::Function, m.start());
      } else if (m.has(2)) {
        symbols.add(m.str(content, 2), kinds::Function, m.start());
      }
    }
    symbols.addAll(classes, content, kinds::Type);
    symbols.addAll(file.atLineStarts(*reVarDecl, "eclv"), content, kinds::Variable);
    // Functions exported the CommonJS way, after everything else.
    symbols.addAll(exported, content, kinds::Function);
    found.symbols = symbols.take();
  }

  std::vector<Relation>& out = found.relations;
  // Imports, each specifier once.
  scriptcommon::appendImports(file.imports(*reImport, /*withRequire=*/true), file, out);

  // Inheritance: an extends clause belongs to the last class declaration at or before it.
  // Each class and parent pair counts once.
  scriptcommon::appendExtends(classes, file.atWord(*reExtends, "class", "extends"), file, /*eachPairOnce=*/true, out);

  if (!calls) return found;
  // Calls made by declared functions: a body runs from the end of its declaration to the
  // start of the next one, so top-level code after a function counts as its own.
  const scriptcommon::CallPattern call{*reCall, "("};
  scriptcommon::appendCalls(decls, call, file, content.size(), out);

  // Calls made by functions exported the CommonJS way, after all of the above: a body runs
  // from the end of the export to the next function declaration or export, whichever comes
  // first. (A declared function's own body still runs past exports, as above.)
  size_t nextDecl = 0;
  for (size_t i = 0; i < exported.size(); ++i) {
    const auto& e = exported[i];
    while (nextDecl < decls.size() && decls[nextDecl].start() < e.end()) ++nextDecl;
    size_t stop = i + 1 < exported.size() ? static_cast<size_t>(exported[i + 1].start()) : content.size();
    if (nextDecl < decls.size()) stop = std::min(stop, static_cast<size_t>(decls[nextDecl].start()));
    scriptcommon::appendCalls({e}, call, file, stop, out);
  }
  return found;
}

util::Result<FileExtraction> Extractor::Extract(const std::string& filePath, std::string_view content) const {
  return scriptscoped::extract(mode_, filePath, content, {false, false},
                               [&](bool calls) { return extract(filePath, content, calls); });
}

std::shared_ptr<Extractor> NewExtractor(ResolveMode mode) { return std::make_shared<Extractor>(mode); }

}  // namespace tarnwick::outline::jsext
