#include "outline/tools.h"

#include "mcp/args.h"
#include "outline/map_tool.h"
#include "outline/renderer.h"
#include "util/text.h"

namespace tarnwick::outline {

namespace {

using mcp::OrderedJson;
using mcp::ToolResult;

OrderedJson prop(const char* type, const char* description) {
  OrderedJson p = OrderedJson::object();
  p["type"] = type;
  p["description"] = description;
  return p;
}

OrderedJson symbolProp() { return prop("string", "The symbol name to look up."); }
// The names of the registered languages, as a client writes them (any letter case is accepted).
OrderedJson languageProp(const OutlineManager& m) {
  OrderedJson p = prop("string",
                       "Target language to analyse (e.g. \"go\", \"javascript\", \"php\"). Only files for that language "
                       "are processed.");
  OrderedJson names = OrderedJson::array();
  const std::string all = m.registeredLanguages();
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find(", ", start);
    if (end == std::string::npos) end = all.size();
    names.push_back(util::toLower(std::string_view(all).substr(start, end - start)));
    start = end + 2;
  }
  p["enum"] = std::move(names);
  return p;
}
OrderedJson depthProp() { return prop("integer", "How many levels of relationships to traverse (default: 2)."); }
OrderedJson formatProp() {
  OrderedJson p = prop("string",
                       "Output format: 'text' (default) or 'json'. 'list' gives one line per root symbol with its "
                       "relation counts, an overview to ask for first.");
  p["enum"] = OrderedJson::array({"text", "json", "list"});
  return p;
}
OrderedJson relationsProp() {
  OrderedJson p = prop("array",
                       "Optional list of relation kinds to include. If omitted, all relations are shown. Valid values: "
                       "calls, calledBy, accesses, accessedBy, assigns, assignedBy, uses, usedBy, extends, extendedBy, "
                       "implements, implementedBy, declares, imports.");
  OrderedJson kinds = OrderedJson::array();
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

// The arguments every outline tool shares.
struct commonInput {
  std::string Language;
  std::optional<long long> Depth;
  std::string Format;
  std::vector<std::string> Relations;
  bool OmitNative = false;
  std::optional<long long> Offset;

  long long depth() const { return Depth.value_or(2); }
  size_t offset() const { return static_cast<size_t>(Offset.value_or(0)); }
};

void bindCommon(mcp::ArgBinder& b, commonInput& in) {
  b.str("language", in.Language)
      .optInt("depth", in.Depth)
      .str("format", in.Format)
      .strList("relations", in.Relations)
      .boolean("omit_native", in.OmitNative)
      .optInt("offset", in.Offset);
}

// What the shared arguments may get wrong beyond their JSON types: a negative offset, a relation
// kind that does not exist. Empty when they are fine.
std::string checkCommon(const commonInput& in, std::vector<RelationKind>& kinds) {
  if (in.Offset.value_or(0) < 0) return "invalid arguments: offset must be 0 or more, got " + std::to_string(*in.Offset);
  kinds = parseRelationKinds(in.Relations);
  if (auto st = checkRelationKinds(kinds); !st.ok()) return "invalid arguments: " + st.error().message;
  return {};
}

// The options every outline tool shares, with the call's cancellation and progress (the server
// paces the progress notifications).
QueryOptions optionsFor(const commonInput& in, std::vector<RelationKind> kinds, const mcp::CallContext& ctx) {
  QueryOptions opts;
  opts.depth = in.depth();
  opts.relations = std::move(kinds);
  opts.omitNative = in.OmitNative;
  QueryControl& c = opts.control;
  c.cancelled = [&ctx] { return ctx.cancelled(); };
  if (ctx.wantsProgress()) {
    c.progress = [&ctx](size_t done, size_t total) {
      ctx.progress(static_cast<double>(done),
                   total > 0 ? std::optional<double>(static_cast<double>(total)) : std::nullopt);
    };
  }
  return opts;
}

// Names up to five of the files the query left out, with their errors, and how many there are.
std::string leftOutNotice(const std::vector<util::SkippedPath>& leftOut) {
  constexpr size_t kNamed = 5, kLongest = 300;
  const size_t n = leftOut.size();
  std::string out = std::to_string(n) + (n == 1 ? " file could not be analysed and is" : " files could not be analysed and are") +
                    " left out of this answer" + (n > kNamed ? " (the first " + std::to_string(kNamed) + ")" : "") + ":";
  for (size_t i = 0; i < n && i < kNamed; ++i) {
    const auto& f = leftOut[i];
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
  if (q.leftOut().empty() || r.texts.empty()) return r;
  std::string notice = leftOutNotice(q.leftOut());
  if (jsonAnswer) {
    r.texts.push_back(std::move(notice));
  } else {
    r.texts.back() += "\n\n" + notice;
  }
  return r;
}

// Grows and renders one page of the prepared trees, from root `offset` on, within the manager's
// bound. `narrowHint` tells how this tool narrows a query to one file.
ToolResult answer(const OutlineManager& m, const PreparedQuery& q, const commonInput& in, const QueryControl& control,
                  const std::string& failPrefix, const std::string& narrowHint) {
  const size_t total = q.roots().size();
  if (in.offset() >= total)
    return withLeftOut(ToolResult::text("No root symbols at offset " + std::to_string(in.offset()) +
                                        ": the query has " + std::to_string(total) + "."),
                       q, false);
  auto renderer = StreamRenderer::New(in.Format, m.maxOutput());
  q.walk(*renderer, control, in.offset(), isListFormat(in.Format));
  if (control.stop()) return ToolResult::error(failPrefix + "context canceled");
  std::string out = renderer->finish();
  const bool json = in.Format == "json";
  if (!renderer->truncated()) {
    // Taken over, not copied: a whole answer may run to tens of megabytes.
    ToolResult whole;
    whole.texts.push_back(std::move(out));
    return withLeftOut(std::move(whole), q, json);
  }
  PageNotice p;
  p.maxBytes = m.maxOutput();
  p.offset = in.offset();
  p.shown = renderer->rootsShown();
  p.total = total;
  p.cutInside = renderer->cutInside();
  p.format = in.Format;
  p.depth = in.depth();
  p.filtered = !in.Relations.empty();
  p.omitNative = in.OmitNative;
  p.narrowHint = narrowHint;
  std::string notice = pageNotice(p);
  ToolResult r;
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

// The not-found answer of outline_symbol, with up to five close names.
std::string notFound(const std::string& name, const PreparedQuery& q) {
  std::string out = "Symbol '" + name + "' not found in the codebase.";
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

std::vector<RelationKind> parseRelationKinds(const std::vector<std::string>& raw) {
  std::vector<RelationKind> kinds;
  kinds.reserve(raw.size());
  for (const auto& s : raw) kinds.push_back(util::trimSpaceCopy(s));
  return kinds;
}

namespace {

mcp::ToolDefinition defineOutlineSymbol(const OutlineManager& m) {
  OrderedJson props = OrderedJson::object();
  props["symbol"] = symbolProp();
  props["language"] = languageProp(m);
  props["file"] = prop("string", "Optional relative file path to narrow the search to a single file.");
  props["depth"] = depthProp();
  props["format"] = formatProp();
  props["relations"] = relationsProp();
  props["omit_native"] = omitNativeProp();
  props["offset"] = offsetProp();
  return {"outline_symbol",
          "Get the relation tree for a specific named symbol, showing its declarations, calls, calledBy, accesses, "
          "accessedBy, assigns, assignedBy, uses, usedBy, extends, extendedBy, implements, and implementedBy "
          "relations.",
          mcp::objectSchema(std::move(props), {"symbol", "language"}), "Outline a symbol", readOnly()};
}

mcp::ToolResult handleOutlineSymbol(const OutlineManager* manager, const mcp::CallContext& ctx, const mcp::ToolRequest& req) {
  struct {
    std::string Symbol, File;
    commonInput c;
  } in;
  mcp::ArgBinder b(req.arguments, "outlineSymbolInput");
  b.str("symbol", in.Symbol).str("file", in.File);
  bindCommon(b, in.c);
  if (!b.ok()) return ToolResult::error("invalid arguments: " + b.message());
  if (util::trimSpace(in.Symbol).empty()) return ToolResult::error("symbol is required");
  std::vector<RelationKind> kinds;
  if (auto msg = checkCommon(in.c, kinds); !msg.empty()) return ToolResult::error(msg);
  const QueryOptions opts = optionsFor(in.c, std::move(kinds), ctx);
  auto q = manager->PrepareSymbol(in.Symbol, in.File, in.c.Language, opts);
  if (!q.ok()) return ToolResult::error("failed to outline symbol: " + q.error().message);
  if (q->roots().empty()) return withLeftOut(ToolResult::text(notFound(in.Symbol, *q)), *q, false);
  return answer(*manager, *q, in.c, opts.control, "failed to outline symbol: ",
                in.File.empty() ? "file to search one file" : "");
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
          mcp::objectSchema(std::move(props), {"file", "language"}), "Outline a file", readOnly()};
}

mcp::ToolResult handleOutlineFile(const OutlineManager* manager, const mcp::CallContext& ctx, const mcp::ToolRequest& req) {
  struct {
    std::string File;
    commonInput c;
  } in;
  mcp::ArgBinder b(req.arguments, "outlineFileInput");
  b.str("file", in.File);
  bindCommon(b, in.c);
  if (!b.ok()) return ToolResult::error("invalid arguments: " + b.message());
  if (util::trimSpace(in.File).empty()) return ToolResult::error("file is required");
  std::vector<RelationKind> kinds;
  if (auto msg = checkCommon(in.c, kinds); !msg.empty()) return ToolResult::error(msg);
  const QueryOptions opts = optionsFor(in.c, std::move(kinds), ctx);
  auto q = manager->PrepareFile(in.File, in.c.Language, opts);
  if (!q.ok()) return ToolResult::error("failed to outline file: " + q.error().message);
  if (q->roots().empty()) return withLeftOut(ToolResult::text("No symbols found in '" + in.File + "'."), *q, false);
  return answer(*manager, *q, in.c, opts.control, "failed to outline file: ", "");
}

mcp::ToolDefinition defineOutlineProject(const OutlineManager& m) {
  OrderedJson props = OrderedJson::object();
  props["language"] = languageProp(m);
  props["depth"] = depthProp();
  props["format"] = formatProp();
  props["relations"] = relationsProp();
  props["omit_native"] = omitNativeProp();
  props["offset"] = offsetProp();
  return {"outline_project", "Get the full relation tree for all symbols across the entire project.",
          mcp::objectSchema(std::move(props), {"language"}), "Outline the project", readOnly()};
}

mcp::ToolResult handleOutlineProject(const OutlineManager* manager, const mcp::CallContext& ctx, const mcp::ToolRequest& req) {
  commonInput in;
  mcp::ArgBinder b(req.arguments, "outlineProjectInput");
  bindCommon(b, in);
  if (!b.ok()) return ToolResult::error("invalid arguments: " + b.message());
  std::vector<RelationKind> kinds;
  if (auto msg = checkCommon(in, kinds); !msg.empty()) return ToolResult::error(msg);
  const QueryOptions opts = optionsFor(in, std::move(kinds), ctx);
  auto q = manager->PrepareProject(in.Language, opts);
  if (!q.ok()) return ToolResult::error("failed to outline project: " + q.error().message);
  if (q->roots().empty()) return withLeftOut(ToolResult::text("No symbols found in the project."), *q, false);
  return answer(*manager, *q, in, opts.control, "failed to outline project: ", "outline_file for one file");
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
    out.push_back({definition, [manager, handle = handle](const mcp::CallContext& c, const mcp::ToolRequest& r) {
                     return handle(manager.get(), c, r);
                   }});
  }
  out.push_back(OutlineMapTool(manager));
  return out;
}

}  // namespace tarnwick::outline
