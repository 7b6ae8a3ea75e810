/*
 * Builds the outline tools for an MCP server: outline_symbol, outline_file and outline_project,
 * plus the map tool appended at the end. Each tool has a JSON schema assembled from shared
 * property helpers and a handler that works in four steps. It binds the arguments with ArgBinder,
 * refusing unknown keys. It turns the shared ones into QueryOptions through bindQuery, asks the
 * manager to prepare the query, and renders one page through answer. An empty result gets a
 * message of its own, and every answer passes through withLeftOut so files the query could not
 * analyse are named.
 */
#include "outline/tools.h"

#include "mcp/args.h"
#include "outline/map_tool.h"
#include "outline/renderer.h"
#include "util/text.h"

namespace tarnwick::outline {

namespace {

using mcp::OrderedJson;
using mcp::ToolResult;

// Forwards to schemaProp, which gives a plain object holding only "type" and "description".
OrderedJson prop(const char* type, const char* description) { return schemaProp(type, description); }

OrderedJson symbolProp() {
  return prop("string",
              "The symbol name to look up, as code or templates write it: a plain or qualified name "
              "(\"ServeMux.Handle\", \"Illuminate\\Database\\Eloquent\\Builder\", \"Eloquent\\Builder\", "
              "\"Builder::where\", \"QueryClient.fetchQuery\") or a template name (\"@Storefront/storefront/base.html.twig\", "
              "\"Profiler/layout.html.twig\").");
}
OrderedJson pathProp() {
  return prop("string",
              "Optional directory or file, relative to the project root: only the root symbols declared there (or "
              "below) are listed; their relations and children still come from the whole project.");
}
// The names of the registered languages, as a client writes them (any letter case is accepted).
OrderedJson languageProp(const OutlineManager& m) {
  // The schema accepts either one string or an array of strings, joined under anyOf, and the
  // description explains both forms.
  OrderedJson p = OrderedJson::object();
  p["description"] =
      "Optional language to analyse (any letter case), or a list of them. Left out or \"auto\": the project's "
      "languages, told by its files and manifests (composer.json: laravel, symfony, shopware-twig; package.json: "
      "nextjs, react), each file read by one of them; roots then name their language when there are several. A "
      "named language reads only its own files.";
  OrderedJson names = OrderedJson::array();
  for (const std::string& name : m.registeredLanguages()) names.push_back(util::toLower(name));
  OrderedJson one = OrderedJson::object();
  one["type"] = "string";
  // withAuto is copied from names before "auto" is added, so only the single-string form offers
  // "auto". names may be moved into the array form below only because this copy was taken first.
  OrderedJson withAuto = names;
  withAuto.push_back("auto");
  one["enum"] = std::move(withAuto);
  OrderedJson several = OrderedJson::object();
  several["type"] = "array";
  several["items"] = OrderedJson{{"type", "string"}, {"enum", std::move(names)}};
  p["anyOf"] = OrderedJson::array({std::move(one), std::move(several)});
  return p;
}
OrderedJson depthProp() {
  return prop("integer",
              "Levels of the tree below each root (default: 2). 0: the symbols with their own relations; each level "
              "more adds the symbols those relations point to.");
}
OrderedJson formatProp() {
  OrderedJson p = prop("string",
                       "Output format: 'text' (default) or 'json'. 'list' gives one line per root symbol with its "
                       "relation counts, an overview to ask for first. Any other value is refused.");
  // The enum mirrors what bindQuery accepts, but bindQuery checks the value again itself after
  // trimming and lower-casing it.
  p["enum"] = OrderedJson::array({"text", "json", "list"});
  return p;
}
OrderedJson relationsProp() {
  OrderedJson p = prop("array",
                       "Optional list of relation kinds to include (any letter case). If omitted, all relations are "
                       "shown. Valid values: calls, calledBy, accesses, accessedBy, assigns, assignedBy, uses, usedBy, "
                       "extends, extendedBy, implements, implementedBy, declares, imports.");
  OrderedJson kinds = OrderedJson::array();
  // The enum is built from kindOrder(), the same list parseRelationKinds matches against. The
  // description above lists the kinds as fixed text.
  for (std::string_view k : kindOrder()) kinds.push_back(k);
  p["items"] = OrderedJson{{"type", "string"}, {"enum", std::move(kinds)}};
  return p;
}
OrderedJson omitNativeProp() {
  return prop("boolean",
              "When true, omit standard-library and built-in symbols (e.g. os.Exit, fmt.Println, append) from the "
              "output.");
}
OrderedJson offsetProp() {
  return prop("integer",
              "Root symbols to skip (default: 0): a cut answer names the offset of its next page.");
}

// The outline tools only read the project.
mcp::ToolAnnotations readOnly() { return {true, std::nullopt, std::nullopt, false}; }

// The arguments every outline tool shares, as the call gives them.
struct commonInput {
  std::vector<std::string> Languages;
  // Left unset, Depth becomes 2 and Offset becomes 0 in bindQuery; Offset is checked there for
  // being negative.
  std::optional<long long> Depth;
  std::string Format;
  std::vector<std::string> Relations;
  bool OmitNative = false;
  std::optional<long long> Offset;

  // The manager's form: one name, names joined by ",", or "auto" when none is given.
  std::string language() const {
    // Entries are trimmed and blank ones skipped; any "auto" wins outright. For example, ["PHP", "
    // ", "twig"] gives "PHP,twig", ["php", "Auto"] gives "auto", and an empty list gives "auto".
    // bindQuery has already refused an entry that contains a comma.
    std::string joined;
    for (const auto& l : Languages) {
      std::string_view t = util::trimSpace(l);
      if (t.empty()) continue;
      if (util::equalFold(t, "auto")) return "auto";
      if (!joined.empty()) joined += ',';
      joined += t;
    }
    return joined.empty() ? "auto" : joined;
  }
};

void bindCommon(mcp::ArgBinder& b, commonInput& in) {
  // Every tool binds the same keys here; each handler binds its own keys before calling this and
  // calls noOthers after it.
  b.strOrList("language", in.Languages)
      .optInt("depth", in.Depth)
      .str("format", in.Format)
      .strList("relations", in.Relations)
      .boolean("omit_native", in.OmitNative)
      .optInt("offset", in.Offset);
}

// The query the shared arguments ask for, with the call's cancellation and progress (the server
// paces the progress notifications). Fails with the message of what the arguments get wrong
// beyond their JSON types: a negative offset, an unknown format, a relation kind that does not
// exist.
util::Result<QueryOptions> bindQuery(const commonInput& in, const mcp::CallContext& ctx) {
  auto invalid = [](std::string msg) { return util::Error("invalid arguments: " + std::move(msg)); };
  // value_or(0) makes an unset offset pass this check, so *in.Offset is only read when a value is
  // present.
  if (in.Offset.value_or(0) < 0) return invalid("offset must be 0 or more, got " + std::to_string(*in.Offset));
  QueryOptions q;
  q.format = util::toLower(util::trimSpace(in.Format));
  // An empty format is accepted. The third accepted value is the one q.rootsOnly() recognises in
  // q.format, which is why q.format must be set first.
  if (q.format != "" && q.format != "text" && q.format != "json" && !q.rootsOnly())
    return invalid("format must be \"text\", \"json\" or \"list\", got " + util::goQuote(in.Format));
  // language() joins list entries with ",", so a comma inside one entry would silently turn it
  // into several languages; such an entry is refused here instead.
  for (const auto& l : in.Languages)
    if (util::trimSpace(l).find(',') != std::string_view::npos)
      return invalid("language names one language; give several as a list, got " + util::goQuote(l));
  // parseRelationKinds only fixes case and spacing. Unknown kinds pass through it unchanged, so
  // checkRelationKinds can name them in its error.
  std::vector<RelationKind> kinds = parseRelationKinds(in.Relations);
  if (auto st = checkRelationKinds(kinds); !st.ok()) return invalid(st.error().message);
  q.relations = KindSet(std::make_move_iterator(kinds.begin()), std::make_move_iterator(kinds.end()));
  q.depth = in.Depth.value_or(2);
  q.omitNative = in.OmitNative;
  q.offset = static_cast<size_t>(in.Offset.value_or(0));
  QueryControl& c = q.control;
  // Both callbacks capture ctx by reference, so the returned QueryOptions must not be used once
  // the call's context is gone. Each handler uses its query only inside its own call.
  c.cancelled = [&ctx] { return ctx.cancelled(); };
  if (ctx.wantsProgress()) {
    c.progress = [&ctx](size_t done, size_t total) {
      // A total of 0 is sent as no total, so the client sees progress without a known end.
      ctx.progress(static_cast<double>(done),
                   total > 0 ? std::optional<double>(static_cast<double>(total)) : std::nullopt);
    };
  }
  return q;
}

// Names up to five of the files the query left out, with their errors, and how many there are.
std::string leftOutNotice(const std::vector<util::SkippedPath>& leftOut) {
  // kLongest counts bytes. For example, 7 failures give "7 files could not be analysed and are
  // left out of this answer (the first 5):" followed by five lines.
  constexpr size_t kNamed = 5, kLongest = 300;
  const size_t n = leftOut.size();
  std::string out = std::to_string(n) + (n == 1 ? " file could not be analysed and is" : " files could not be analysed and are") +
                    " left out of this answer" + (n > kNamed ? " (the first " + std::to_string(kNamed) + ")" : "") + ":";
  for (size_t i = 0; i < n && i < kNamed; ++i) {
    const auto& f = leftOut[i];
    // A reason that already contains the path is shown alone; otherwise the path is put in front
    // of it as "rel: reason".
    std::string line = printable(f.reason.find(f.rel) != std::string::npos ? f.reason : f.rel + ": " + f.reason);
    if (line.size() > kLongest) {
      size_t cut = kLongest;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;  // a whole character
      line.resize(cut);
      line += "\u2026";
    }
    out += "\n- " + line;
  }
  return out;
}

// The answer with the notice of the files the query left out, if any: after a text answer, or as an
// item of its own after a JSON one, so the JSON stays valid.
ToolResult withLeftOut(ToolResult r, const PreparedQuery& q, bool jsonAnswer) {
  // Nothing is added when no file was left out, or when there is no text to attach the notice to.
  if (q.leftOut().empty() || r.texts.empty()) return r;
  std::string notice = leftOutNotice(q.leftOut());
  if (jsonAnswer) {
    r.texts.push_back(std::move(notice));
  } else {
    r.texts.back() += "\n\n" + notice;
  }
  return r;
}

// Whether the query's roots are read by more than one language: each root then names its own.
bool spansLanguages(const PreparedQuery& q) {
  // A selection of a single language cannot span languages. Otherwise the roots' extractors are
  // compared with the first one, and the first difference answers true.
  if (!q.languages().several()) return false;
  const SymbolExtractor* first = nullptr;
  for (const Symbol* r : q.roots()) {
    const SymbolExtractor* e = q.languages().forFile(r->File);
    if (first == nullptr) first = e;
    else if (e != first) return true;
  }
  return false;
}

// What an answer without symbols adds: which language reads which extensions, and which
// extensions the project's files have.
std::string languagesNotice(const OutlineManager& m, const PreparedQuery& q) {
  // The notice starts with a space because callers append it directly to a sentence.
  std::string out = " Languages and the extensions they read: " + q.languages().describe() + ".";
  std::string held = m.extensionsHeld();
  out += held.empty() ? " The project holds no files." : " The project holds: " + held + ".";
  return out;
}

// Grows and renders one page of the prepared trees, from root `offset` on, within the manager's
// bound. `narrowHint` tells how this tool narrows a query to one file.
ToolResult answer(const OutlineManager& m, const PreparedQuery& q, const QueryOptions& query,
                  const std::string& failPrefix, std::string_view narrowHint) {
  const size_t total = q.roots().size();
  // An offset past the last root is answered as plain text rather than an error, for example "No
  // root symbols at offset 40: the query has 35."
  if (query.offset >= total)
    return withLeftOut(ToolResult::text("No root symbols at offset " + std::to_string(query.offset) +
                                        ": the query has " + std::to_string(total) + "."),
                       q, false);
  // The renderer stops at the manager's byte bound, which is what makes truncated() and the page
  // notice below possible.
  auto renderer = StreamRenderer::New(query.format, m.maxOutput());
  if (spansLanguages(q)) {
    const LanguageSelection* langs = &q.languages();
    // The callback keeps a pointer into q. The renderer is local to this call, so the callback
    // cannot outlive q.
    renderer->setRootLanguage([langs](const Symbol& s) { return langs->languageOf(s.File); });
  }
  q.walk(*renderer, query);
  // Once the walk ends, a stopped control turns the answer into an error carrying the tool's
  // prefix rather than returning a partial page.
  if (query.control.stop()) return ToolResult::error(failPrefix + util::canceledError().message);
  std::string out = renderer->finish();
  const bool json = query.format == "json";
  if (!renderer->truncated()) {
    // Taken over, not copied: a whole answer may run to tens of megabytes.
    ToolResult whole;
    whole.texts.push_back(std::move(out));
    return withLeftOut(std::move(whole), q, json);
  }
  // A cut answer gets a page notice built from these figures: roots shown out of the total,
  // whether the cut fell inside a root, bytes shown, and the size of the next root. pageNotice
  // uses them to say how to continue or narrow the query.
  PageNotice p;
  p.maxBytes = m.maxOutput();
  p.shown = renderer->rootsShown();
  p.total = total;
  p.cutInside = renderer->cutInside();
  p.bytesShown = out.size();
  p.nextRootBytes = renderer->nextRootBytes();
  p.nextRootLarger = renderer->nextRootLarger();
  p.narrowHint = narrowHint;
  std::string notice = pageNotice(query, p);
  ToolResult r;
  // For JSON, the notice becomes a separate item so the JSON text stays parseable. For text, it
  // follows a blank line, or stands alone when nothing was rendered.
  if (json) {
    r.texts.push_back(std::move(out));
    r.texts.push_back(std::move(notice));
  } else {
    if (!out.empty()) out += "\n\n";
    out += notice;
    r.texts.push_back(std::move(out));
  }
  return withLeftOut(std::move(r), q, json);
}

// How a page notice suggests narrowing a project-wide query.
const char* const kPathHint = "path (a directory or file) to keep only the roots declared there";

// Why a file gave no symbols when the query's language does not read it: which language does.
std::string fileLanguageNotice(const OutlineManager& m, const PreparedQuery& q, const std::string& file) {
  // Returns empty when the query's language reads the file, so the no-symbols message is then left
  // as it is.
  if (q.languages().forFile(file) != nullptr) return "";
  const size_t dot = file.rfind('.');
  // There is an extension only when the last dot comes after the last slash. "lib/x.php" gives
  // ".php", while "a.d/Makefile" gives "" because a '/' follows the dot.
  const std::string ext = dot == std::string::npos || file.find('/', dot) != std::string::npos ? "" : file.substr(dot);
  std::string out = " The language asked for does not read " + (ext.empty() ? std::string("files without an extension") : ext + " files");
  // Asks the automatic selection which language would read the file. If the selection fails or no
  // language reads it, the notice says that no language does.
  auto detected = m.selectLanguage("auto");
  std::string reader = detected.ok() ? detected->languageOf(file) : "";
  out += reader.empty() ? "; no language does." : "; " + reader + " does.";
  return out;
}

// The not-found answer of outline_symbol, with up to five close names.
std::string notFound(const std::string& name, const std::string& path, const PreparedQuery& q) {
  std::string out = "Symbol '" + name + "' not found in the codebase.";
  // A non-blank path replaces the project-wide wording, because the search was limited to that
  // path.
  if (!util::trimSpace(path).empty()) out = "Symbol '" + name + "' not found under '" + path + "'.";
  // Each close name is shown as "name [file:line]", with the line left out when it is not
  // positive.
  const auto close = q.closeNames(name, 5);
  for (size_t i = 0; i < close.size(); ++i) {
    out += i == 0 ? " Close names: " : ", ";
    appendPrintable(out, close[i]->Name);
    out += " [";
    appendPrintable(out, close[i]->File);
    if (close[i]->Line > 0) {
      out += ':';
      out += std::to_string(close[i]->Line);
    }
    out += ']';
  }
  if (!close.empty()) out += '.';
  return out;
}

}  // namespace

OrderedJson languageSchema(const OutlineManager& m) { return languageProp(m); }

std::vector<RelationKind> parseRelationKinds(const std::vector<std::string>& raw) {
  std::vector<RelationKind> kinds;
  kinds.reserve(raw.size());
  for (const auto& s : raw) {
    // Each entry is trimmed and, if it matches a known kind in any case, replaced by that kind's
    // canonical spelling; for example " CALLEDBY " becomes "calledBy".
    std::string k = util::trimSpaceCopy(s);
    for (std::string_view known : kindOrder())
      if (util::equalFold(known, k)) k = known;
    kinds.push_back(std::move(k));
  }
  return kinds;
}

namespace {

mcp::ToolDefinition defineOutlineSymbol(const OutlineManager& m) {
  OrderedJson props = OrderedJson::object();
  props["symbol"] = symbolProp();
  props["language"] = languageProp(m);
  props["file"] = prop("string",
                       "Optional relative file path: only that file is indexed, so relations to other files are "
                       "left out. To keep them, use path instead.");
  props["path"] = pathProp();
  props["depth"] = depthProp();
  props["format"] = formatProp();
  props["relations"] = relationsProp();
  props["omit_native"] = omitNativeProp();
  props["offset"] = offsetProp();
  // Only "symbol" is required by the schema; file and path are alternative ways to narrow the
  // search.
  return {"outline_symbol",
          "Get the relation tree for a specific named symbol, showing its declarations, calls, calledBy, accesses, "
          "accessedBy, assigns, assignedBy, uses, usedBy, extends, extendedBy, implements, and implementedBy "
          "relations.",
          mcp::objectSchema(std::move(props), {"symbol"}), "Outline a symbol", readOnly()};
}

mcp::ToolResult handleOutlineSymbol(const OutlineManager* manager, const mcp::CallContext& ctx, const mcp::ToolRequest& req) {
  struct {
    std::string Symbol, File, Path;
    commonInput c;
  } in;
  mcp::ArgBinder b(req.arguments, "outlineSymbolInput");
  b.str("symbol", in.Symbol).str("file", in.File).str("path", in.Path);
  bindCommon(b, in.c);
  b.noOthers();
  if (!b.ok()) return ToolResult::error("invalid arguments: " + b.message());
  // A symbol that is only spaces passes the schema's required check, so it is refused here.
  if (util::trimSpace(in.Symbol).empty()) return ToolResult::error("symbol is required");
  auto query = bindQuery(in.c, ctx);
  if (!query.ok()) return ToolResult::error(query.error().message);
  // path belongs to this tool rather than to the shared arguments, so it is set after bindQuery
  // has built the query.
  query->path = in.Path;
  auto q = manager->PrepareSymbol(in.Symbol, in.File, in.c.language(), *query);
  if (!q.ok()) return ToolResult::error("failed to outline symbol: " + q.error().message);
  // No roots means the symbol was not found, and the answer offers close names in place of a tree.
  if (q->roots().empty()) return withLeftOut(ToolResult::text(notFound(in.Symbol, in.Path, *q)), *q, false);
  return answer(*manager, *q, *query, "failed to outline symbol: ", kPathHint);
}

mcp::ToolDefinition defineOutlineFile(const OutlineManager& m) {
  OrderedJson props = OrderedJson::object();
  props["file"] = prop("string", "Relative path to the source file (relative to the project root).");
  props["language"] = languageProp(m);
  props["depth"] = depthProp();
  props["format"] = formatProp();
  props["relations"] = relationsProp();
  props["omit_native"] = omitNativeProp();
  props["offset"] = offsetProp();
  return {"outline_file", "Get the relation tree for all symbols declared in a specific source file.",
          mcp::objectSchema(std::move(props), {"file"}), "Outline a file", readOnly()};
}

mcp::ToolResult handleOutlineFile(const OutlineManager* manager, const mcp::CallContext& ctx, const mcp::ToolRequest& req) {
  struct {
    std::string File;
    commonInput c;
  } in;
  mcp::ArgBinder b(req.arguments, "outlineFileInput");
  b.str("file", in.File);
  bindCommon(b, in.c);
  b.noOthers();
  if (!b.ok()) return ToolResult::error("invalid arguments: " + b.message());
  // A file given only as spaces is refused, like a blank symbol.
  if (util::trimSpace(in.File).empty()) return ToolResult::error("file is required");
  const auto query = bindQuery(in.c, ctx);
  if (!query.ok()) return ToolResult::error(query.error().message);
  auto q = manager->PrepareFile(in.File, in.c.language(), *query);
  if (!q.ok()) return ToolResult::error("failed to outline file: " + q.error().message);
  // Besides saying that nothing was found, the answer tells which language reads the file when the
  // chosen one does not.
  if (q->roots().empty())
    return withLeftOut(ToolResult::text("No symbols found in '" + in.File + "'." + fileLanguageNotice(*manager, *q, in.File)),
                       *q, false);
  // The narrow hint is empty because this query already covers a single file.
  return answer(*manager, *q, *query, "failed to outline file: ", "");
}

mcp::ToolDefinition defineOutlineProject(const OutlineManager& m) {
  OrderedJson props = OrderedJson::object();
  props["language"] = languageProp(m);
  props["path"] = pathProp();
  props["depth"] = depthProp();
  props["format"] = formatProp();
  props["relations"] = relationsProp();
  props["omit_native"] = omitNativeProp();
  props["offset"] = offsetProp();
  return {"outline_project", "Get the full relation tree for all symbols across the entire project, or below one directory.",
          mcp::objectSchema(std::move(props), {}), "Outline the project", readOnly()};
}

mcp::ToolResult handleOutlineProject(const OutlineManager* manager, const mcp::CallContext& ctx, const mcp::ToolRequest& req) {
  commonInput in;
  std::string path;
  mcp::ArgBinder b(req.arguments, "outlineProjectInput");
  b.str("path", path);
  bindCommon(b, in);
  b.noOthers();
  if (!b.ok()) return ToolResult::error("invalid arguments: " + b.message());
  auto query = bindQuery(in, ctx);
  if (!query.ok()) return ToolResult::error(query.error().message);
  query->path = path;
  auto q = manager->PrepareProject(in.language(), *query);
  if (!q.ok()) return ToolResult::error("failed to outline project: " + q.error().message);
  if (q->roots().empty()) {
    // The message names the path when one was given, and languagesNotice adds which extensions
    // each language reads.
    std::string none = util::trimSpace(path).empty() ? "No symbols found in the project."
                                                     : "No symbols found under '" + path + "'.";
    return withLeftOut(ToolResult::text(none + languagesNotice(*manager, *q)), *q, false);
  }
  // Project-wide answers suggest narrowing by path, the same as outline_symbol.
  return answer(*manager, *q, *query, "failed to outline project: ", kPathHint);
}

}  // namespace

std::vector<mcp::Tool> OutlineTools(std::shared_ptr<const OutlineManager> manager) {
  using Handler = mcp::ToolResult (*)(const OutlineManager*, const mcp::CallContext&, const mcp::ToolRequest&);
  const std::pair<mcp::ToolDefinition, Handler> tools[] = {
      {defineOutlineSymbol(*manager), handleOutlineSymbol},
      {defineOutlineFile(*manager), handleOutlineFile},
      {defineOutlineProject(*manager), handleOutlineProject},
  };
  std::vector<mcp::Tool> out;
  for (const auto& [definition, handle] : tools) {
    // handle is copied into an init-capture because C++17 lambdas cannot capture a structured
    // binding by name. Each closure holds the shared manager, so the manager lives as long as any
    // of the tools.
    out.push_back({definition, [manager, handle = handle](const mcp::CallContext& c, const mcp::ToolRequest& r) {
                     return handle(manager.get(), c, r);
                   }});
  }
  // The map tool is added last, after the three outline tools, with its definition taken whole
  // from OutlineMapTool.
  out.push_back(OutlineMapTool(manager));
  return out;
}

OrderedJson schemaProp(const char* type, const char* description) {
  OrderedJson p = OrderedJson::object();
  p["type"] = type;
  p["description"] = description;
  return p;
}

}  // namespace tarnwick::outline
