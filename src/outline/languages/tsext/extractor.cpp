#include "outline/languages/tsext/extractor.h"

#include "outline/languages/interface_heritage.h"
#include "outline/languages/script_common.h"
#include "outline/languages/script_scoped.h"
#include "util/line_index.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::tsext {

namespace {

// A function declaration at a line start, optionally exported (also as default), async or a
// generator (the star with or without white space around it), with or without type
// parameters. Group 1 is the name; the match ends just after the "<" or the "(".
const auto reFuncDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:async\s+)?function(?:\s+\*?|\s*\*)\s*([A-Za-z_$][A-Za-z0-9_$]*)\s*[<(])re");
// A variable, optionally type-annotated, bound to an arrow function (group 1) or to a function
// expression (group 2).
const auto reArrowOrExpr = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=\s*(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][A-Za-z0-9_$]*)\s*=>|^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=\s*(?:async\s+)?function)re");
const auto reClassDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:abstract\s+)?class\s+([A-Za-z_$][A-Za-z0-9_$]*))re");
const auto reInterfDecl =
    util::lazyRegex(R"re((?m)^[ \t]*(?:export\s+)?interface\s+([A-Za-z_$][A-Za-z0-9_$]*))re");
const auto reTypeDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+)?type\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*(?:<[^>]*>)?\s*=)re");
const auto reEnumDecl =
    util::lazyRegex(R"re((?m)^[ \t]*(?:export\s+)?(?:const\s+)?enum\s+([A-Za-z_$][A-Za-z0-9_$]*))re");
const auto reVarDecl = util::lazyRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let|var)\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=)re");
// An import statement (group 1) or a require call at a line start or after white space (group 2).
const auto reImport = util::lazyRegex(
    R"re((?m)^\s*import\s+(?:[^'"]+\s+from\s+)?['"]([^'"]+)['"]|(?:^|\s)require\s*\(\s*['"]([^'"]+)['"]\s*\))re");
// A class header, possibly generic, with an extends clause; group 1 is the parent without its
// type arguments.
const auto reExtends = util::lazyRegex(
    R"re((?m)class\s+[A-Za-z_$][A-Za-z0-9_$<>, ]*\s+extends\s+([A-Za-z_$][A-Za-z0-9_$.]*)\s*(?:<[^>]*>)?\s*[{(])re");
// A non-generic class header with an implements list (group 2) that ends at the first
// character that cannot belong to a plain list of names.
const auto reImplems = util::lazyRegex(
    R"re((?m)class\s+([A-Za-z_$][A-Za-z0-9_$]*)\s+(?:extends\s+[A-Za-z_$][A-Za-z0-9_$.]*\s*)?implements\s+([A-Za-z_$][A-Za-z0-9_$,\s.]*))re");
// An identifier followed by "(" or by the "<" of type arguments.
const auto reCall = util::lazyRegex(R"re((?m)\b([A-Za-z_$][A-Za-z0-9_$]*)\s*[<(])re");

}  // namespace

std::string patternError() {
  return util::patternError({{"reFuncDecl", reFuncDecl.get()},
                             {"reArrowOrExpr", reArrowOrExpr.get()},
                             {"reClassDecl", reClassDecl.get()},
                             {"reInterfDecl", reInterfDecl.get()},
                             {"reTypeDecl", reTypeDecl.get()},
                             {"reEnumDecl", reEnumDecl.get()},
                             {"reVarDecl", reVarDecl.get()},
                             {"reImport", reImport.get()},
                             {"reExtends", reExtends.get()},
                             {"reImplems", reImplems.get()},
                             {"reCall", reCall.get()}});
}

std::string Extractor::Language() const { return "TypeScript"; }

std::vector<std::string> Extractor::FileExtensions() const { return {"ts"}; }

// Every pattern runs once per file, only where it can match (ScriptFile): the declaration
// patterns at the line starts that fit them, imports where an import or require can start, the
// class-header patterns at each "class", calls at each name before a "<" or "(".
// Both lists of a file; without `calls` the calls (and rendered elements) are left out, for the
// scoped reader that records them anew (script_scoped.h).
static util::Result<FileExtraction> extract(const std::string& filePath, std::string_view content, bool calls) {
  const scriptcommon::ScriptFile file(filePath, content);
  FileExtraction found;

  const auto decls = file.atLineStarts(*reFuncDecl, "eaf");    // export, async, function
  const auto classes = file.atLineStarts(*reClassDecl, "eac");  // export, abstract, class
  const auto interfaces = scriptcommon::findInterfaces(content);
  {
    scriptcommon::SymbolSet symbols(file.path, file.lines);
    symbols.addAll(decls, content, kinds::Function);
    for (const auto& m : file.atLineStarts(*reArrowOrExpr, "eclv"))  // export, const, let, var
      symbols.add(m.has(1) ? m.str(content, 1) : m.str(content, 2), kinds::Function, m.start());
    symbols.addAll(classes, content, kinds::Type);
    symbols.addAll(file.atLineStarts(*reInterfDecl, "ei"), content, kinds::Interface);  // export, interface
    symbols.addAll(file.atLineStarts(*reTypeDecl, "et"), content, kinds::Type);         // export, type
    symbols.addAll(file.atLineStarts(*reEnumDecl, "ec"), content, kinds::Type);         // export, const, enum
    symbols.addAll(file.atLineStarts(*reVarDecl, "eclv"), content, kinds::Variable);
    // Interfaces with an extends list that no pattern above listed (declared ambient).
    scriptcommon::addInheritingInterfaces(interfaces, content, symbols);
    found.symbols = symbols.take();
  }

  std::vector<Relation>& out = found.relations;
  // Imports, each specifier once.
  scriptcommon::appendImports(file.imports(*reImport, /*withRequire=*/true), file, out);

  // Inheritance: an extends clause belongs to the last class declaration at or before it.
  // Every clause counts, repeated ones included.
  scriptcommon::appendExtends(classes, file.atWord(*reExtends, "class", "extends"), file, /*eachPairOnce=*/false, out);

  // Implementation: one relation per listed name, dotted names whole.
  for (const auto& m : file.atWord(*reImplems, "class", "implements")) {
    const Symbol cls{std::string(m.str(content, 1)), kinds::Type, file.path, file.lines.lineOf(m.start()), ""};
    for (const auto& piece : util::splitString(m.str(content, 2), ",")) {
      std::string_view name = util::trimSpace(piece);
      if (name.empty()) continue;
      out.push_back(
          Relation{cls, Symbol{std::string(name), kinds::Interface, file.path, 0, ""}, std::string(kinds::Implements)});
    }
  }

  // Calls made by declared functions: a body runs from the end of its declaration to the
  // start of the next one, so top-level code after a function counts as its own.
  if (calls) scriptcommon::appendCalls(decls, {*reCall, "<("}, file, content.size(), out);

  // Interface inheritance, comments and strings left out; each interface and parent pair once.
  // The interface end is the symbol this extractor lists under that name.
  if (scriptcommon::anyInheritance(interfaces))
    scriptcommon::appendInterfaceExtends(interfaces, content, file.path, file.lines, found.symbols, out);
  return found;
}

util::Result<FileExtraction> Extractor::Extract(const std::string& filePath, std::string_view content) const {
  return scriptscoped::extract(mode_, filePath, content, {true, false},
                               [&](bool calls) { return extract(filePath, content, calls); });
}

std::shared_ptr<Extractor> NewExtractor(ResolveMode mode) { return std::make_shared<Extractor>(mode); }

}  // namespace tarnwick::outline::tsext
