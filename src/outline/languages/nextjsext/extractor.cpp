#include "outline/languages/nextjsext/extractor.h"

#include <unordered_set>
#include <utility>

#include "util/line_index.h"
#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::nextjsext {

namespace {

// A "use client" or "use server" directive at a line start; group 1 is client or server.
const auto reDirective = util::compileRegex(R"re((?m)^[ \t]*['"]use (client|server)['"])re");
// An exported function with one of the names Next.js calls by convention.
const auto reNextExport = util::compileRegex(
    R"re((?m)^[ \t]*export\s+(?:async\s+)?(?:default\s+)?function\s+((?:getServerSideProps|getStaticProps|getStaticPaths|generateMetadata|generateStaticParams|middleware|default))\s*[<(])re");
// A default-exported function with a capitalised name: a page or layout.
const auto reDefaultExport = util::compileRegex(
    R"re((?m)^[ \t]*export\s+default\s+(?:async\s+)?function\s+([A-Z][A-Za-z0-9_$]*)\s*[<(])re");
// A capitalised const or let, optionally type-annotated, bound to an arrow function.
const auto reDefaultArrow = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+)?(?:const|let)\s+([A-Z][A-Za-z0-9_$]*)\s*(?::[^=]+)?\s*=\s*(?:async\s+)?(?:\([^)]*\)|[A-Za-z_$][A-Za-z0-9_$]*)\s*=>)re");
// An exported route handler named after an HTTP method, or "handler".
const auto reAPIHandler = util::compileRegex(
    R"re((?m)^[ \t]*export\s+(?:async\s+)?function\s+(GET|POST|PUT|PATCH|DELETE|HEAD|OPTIONS|handler)\s*[<(])re");
// Any function declared at a line start; the match ends just after the "<" or "(".
const auto reFuncDecl = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?(?:async\s+)?function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*[<(])re");
const auto reClassDecl = util::compileRegex(
    R"re((?m)^[ \t]*(?:export\s+(?:default\s+)?)?class\s+([A-Za-z_$][A-Za-z0-9_$]*))re");
// An import statement; group 1 is the module specifier. Require calls do not count.
const auto reImport =
    util::compileRegex(R"re((?m)^\s*import\s+(?:[^'"]+\s+from\s+)?['"]([^'"]+)['"])re");
// An opening tag of a capitalised, possibly dotted element.
const auto reJSXUsage = util::compileRegex(R"re(<([A-Z][A-Za-z0-9_$.]*)[\s/>])re");
const auto reCall = util::compileRegex(R"re((?m)\b([A-Za-z_$][A-Za-z0-9_$]*)\s*\()re");

const std::string kFunction = "function";
const std::string kType = "type";
const std::string kConstant = "constant";
const std::string kUnknown = "unknown";

// The module an import names: the part of the specifier after its last "/", located at the
// whole specifier.
Symbol importTarget(std::string_view spec) {
  size_t slash = spec.rfind('/');
  std::string_view name = slash == std::string_view::npos ? spec : spec.substr(slash + 1);
  return Symbol{std::string(name), kUnknown, std::string(spec), 0, ""};
}

}  // namespace

std::string patternError() {
  const std::pair<const char*, const RE2*> all[] = {
      {"reDirective", reDirective.get()},   {"reNextExport", reNextExport.get()},
      {"reDefaultExport", reDefaultExport.get()}, {"reDefaultArrow", reDefaultArrow.get()},
      {"reAPIHandler", reAPIHandler.get()}, {"reFuncDecl", reFuncDecl.get()},
      {"reClassDecl", reClassDecl.get()},   {"reImport", reImport.get()},
      {"reJSXUsage", reJSXUsage.get()},     {"reCall", reCall.get()}};
  for (const auto& [name, re] : all)
    if (!re->ok()) return std::string(name) + ": " + re->error();
  return "";
}

std::string Extractor::Language() const { return "NextJS"; }

std::vector<std::string> Extractor::FileExtensions() const { return {"jsx", "tsx", "js", "ts"}; }

util::Result<std::vector<Symbol>> Extractor::ExtractSymbols(const std::string& filePath,
                                                            std::string_view content) const {
  const std::string path = util::replaceAll(filePath, "\\", "/");
  const util::LineIndex lines(content);
  std::vector<Symbol> out;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string name, const std::string& kind, long offset) {
    if (name.empty() || seen.count(name)) return;
    seen.insert(name);
    out.push_back(Symbol{std::move(name), kind, path, lines.lineOf(offset), ""});
  };

  for (const auto& m : util::findAll(*reDirective, content))
    add("use " + std::string(m.str(content, 1)), kConstant, m.start());
  // The names Next.js calls by convention first, so they keep their own lines; the catch-all
  // function pattern then adds only the remaining functions.
  const std::pair<const RE2*, const std::string*> passes[] = {
      {reNextExport.get(), &kFunction},   {reAPIHandler.get(), &kFunction},
      {reDefaultExport.get(), &kFunction}, {reDefaultArrow.get(), &kFunction},
      {reFuncDecl.get(), &kFunction},     {reClassDecl.get(), &kType}};
  for (const auto& [re, kind] : passes)
    for (const auto& m : util::findAll(*re, content)) add(std::string(m.str(content, 1)), *kind, m.start());
  return out;
}

util::Result<std::vector<Relation>> Extractor::ExtractRelations(const std::string& filePath,
                                                                std::string_view content) const {
  const std::string path = util::replaceAll(filePath, "\\", "/");
  const util::LineIndex lines(content);
  std::vector<Relation> out;

  // Imports, each specifier once.
  const Symbol file = fileSymbol(path);
  std::unordered_set<std::string_view> specs;
  for (const auto& m : util::findAll(*reImport, content)) {
    std::string_view spec = m.str(content, 1);
    if (!specs.insert(spec).second) continue;
    out.push_back(Relation{file, importTarget(spec), std::string(kinds::Imports)});
  }

  // Every declared function, whatever its name; its region runs from the end of its
  // declaration to the start of the next, arrow components and top-level code included.
  const auto decls = util::findAll(*reFuncDecl, content);
  for (size_t i = 0; i < decls.size(); ++i) {
    const auto& d = decls[i];
    const Symbol fn{std::string(d.str(content, 1)), kFunction, path, lines.lineOf(d.start()), ""};
    const size_t from = d.end();
    const size_t to = i + 1 < decls.size() ? decls[i + 1].start() : content.size();
    std::string_view body = to > from ? content.substr(from, to - from) : std::string_view();

    // Rendered elements, each once, the function itself left out.
    std::unordered_set<std::string_view> used;
    for (const auto& u : util::findAll(*reJSXUsage, body)) {
      std::string_view name = u.str(body, 1);
      if (name == fn.Name || !used.insert(name).second) continue;
      out.push_back(Relation{fn, Symbol{std::string(name), kFunction, path, lines.lineOf(from + u.start()), ""},
                             std::string(kinds::Uses)});
    }
    // Hook calls: every callee that starts with "use", each once.
    std::unordered_set<std::string_view> called;
    for (const auto& c : util::findAll(*reCall, body)) {
      std::string_view callee = c.str(body, 1);
      if (!util::startsWith(callee, "use") || !called.insert(callee).second) continue;
      out.push_back(Relation{fn, Symbol{std::string(callee), kFunction, path, lines.lineOf(from + c.start()), ""},
                             std::string(kinds::Calls)});
    }
  }
  return out;
}

std::shared_ptr<Extractor> NewExtractor() { return std::make_shared<Extractor>(); }

}  // namespace tarnwick::outline::nextjsext
