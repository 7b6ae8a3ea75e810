/*
 * Implements the outline_map tool: it checks the arguments, builds the project index for the
 * chosen languages, and takes the ranking from a MapCache. That ranking is the base one, or one
 * personalised towards the resolved focus. renderMap then walks the ranking best first, reading
 * each shown declaration's source line through a DeclarationCache::File view, and packs the lines,
 * grouped by file, into the byte budget. MapState is made once per tool and shared by every call,
 * so both caches outlive a single answer. Each File view lives only for one renderMap call and
 * writes what it read back into the DeclarationCache when it is destroyed.
 */
#include "outline/map_tool.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <unordered_map>

#include "mcp/args.h"
#include "outline/names.h"
#include "outline/renderer.h"
#include "outline/tools.h"
#include "util/paths.h"
#include "util/text.h"

namespace tarnwick::outline {

namespace {

// Counted in decoded characters, not bytes, by declarationText.
constexpr size_t kDeclarationChars = 120;
constexpr long long kDefaultTokens = 4000;
constexpr long long kFewestTokens = 50;  // room for the notice line
// A budget of 4000 tokens is therefore 16000 bytes before the server's output bound is applied.
constexpr size_t kBytesPerToken = 4;

// The prefix must end at a "/" boundary: scope "src/a" accepts "src/a" and "src/a/b.go" but not
// "src/ab.go". An empty scope accepts every file.
bool inScope(std::string_view file, std::string_view scope) {
  if (scope.empty()) return true;
  return file.size() >= scope.size() && file.substr(0, scope.size()) == scope &&
         (file.size() == scope.size() || file[scope.size()] == '/');
}

// Line `line` (1-based) of `data` without its line break; empty past the end.
std::string_view lineOf(std::string_view data, long long line, std::vector<size_t>& starts) {
  if (line < 1) return {};
  // `starts` keeps line-start offsets between calls on the same data: starts[k] is where line k+1
  // begins.
  if (starts.empty()) starts.push_back(0);
  // Lines are found as far as they are asked for.
  const auto want = static_cast<size_t>(line);
  while (starts.size() < want && starts.back() <= data.size()) {
    const size_t from = starts.back();
    const void* nl = from < data.size() ? std::memchr(data.data() + from, '\n', data.size() - from) : nullptr;
    if (nl == nullptr) {
      starts.push_back(data.size() + 1);  // past the end: no further line
      break;
    }
    starts.push_back(static_cast<size_t>(static_cast<const char*>(nl) - data.data()) + 1);
  }
  if (starts.size() < want || starts[want - 1] > data.size()) return {};
  const size_t begin = starts[want - 1];
  const void* nl = std::memchr(data.data() + begin, '\n', data.size() - begin);
  size_t end = nl == nullptr ? data.size() : static_cast<size_t>(static_cast<const char*>(nl) - data.data());
  // A CRLF line keeps only its text, without the "\r".
  if (end > begin && data[end - 1] == '\r') --end;
  return data.substr(begin, end - begin);
}

std::string formatScore(double score) {
  char buf[32];
  // Four significant digits, so 1.23456 prints as "1.235" and very large or small scores switch to
  // exponent form.
  std::snprintf(buf, sizeof buf, "%.4g", score);
  return buf;
}

// The last line of an answer: how much of the scope it shows, and how to see more.
std::string mapNotice(size_t shown, size_t total, size_t leftOut) {
  std::string out;
  if (leftOut > 0)
    out += std::to_string(leftOut) + (leftOut == 1 ? " file could not be analysed and is" : " files could not be analysed and are") +
           " left out of this map; outline_project names them.\n";
  out += std::to_string(shown) + " of " + std::to_string(total) + " symbols shown";
  // The hint appears only when something in scope was cut.
  if (shown < total) out += "; raise max_tokens, narrow with path, or focus on the files or symbols you work on";
  out += '.';
  return out;
}

// One declaration as the text form shows it: "  kind name line: declaration\n".
std::string textLine(const Symbol& s, std::string_view decl) {
  std::string out = "  ";
  appendPrintable(out, s.Kind);
  out += ' ';
  appendPrintable(out, s.Name);
  if (s.Line > 0) {
    out += ' ';
    out += std::to_string(s.Line);
  }
  if (!decl.empty()) {
    out += ": ";
    out += decl;
  }
  out += '\n';
  return out;
}

std::string jsonSymbol(const Symbol& s, std::string_view decl, double score) {
  std::string out = "{\"name\":";
  appendJSONString(out, s.Name);
  out += ",\"kind\":";
  appendJSONString(out, s.Kind);
  out += ",\"line\":";
  out += std::to_string(s.Line);
  if (!decl.empty()) {
    out += ",\"declaration\":";
    appendJSONString(out, decl);
  }
  out += ",\"score\":";
  out += formatScore(score);
  out += '}';
  return out;
}

// One per file, in the order its first declaration was shown, so files follow their best symbol.
struct Shown {
  std::string file;
  std::vector<std::string> pieces;  // one rendered declaration each
};

// The answer from the groups, in order.
std::string assemble(const std::vector<Shown>& groups, bool json, size_t shown, size_t total) {
  std::string out;
  if (json) {
    out += "{\"files\":[";
    for (size_t g = 0; g < groups.size(); ++g) {
      if (g > 0) out += ',';
      out += "{\"file\":";
      appendJSONString(out, groups[g].file);
      out += ",\"symbols\":[";
      for (size_t i = 0; i < groups[g].pieces.size(); ++i) {
        if (i > 0) out += ',';
        out += groups[g].pieces[i];
      }
      out += "]}";
    }
    out += "],\"shown\":" + std::to_string(shown) + ",\"total\":" + std::to_string(total) + "}";
    return out;
  }
  // In text form, a blank line separates the files.
  for (size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) out += '\n';
    appendPrintable(out, groups[g].file);
    out += '\n';
    for (const auto& p : groups[g].pieces) out += p;
  }
  return out;
}

}  // namespace

// Quotes are tracked so that brackets and braces inside strings are ignored. Only a "{" at bracket
// depth 0 cuts the line: "func f(x struct{a int}) {" becomes "func f(x struct{a int})".
std::string declarationText(std::string_view line) {
  line = util::trimSpace(line);
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      // A backslash skips the next character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') quote = c;
    else if (c == '(' || c == '[') ++depth;
    else if ((c == ')' || c == ']') && depth > 0) --depth;
    else if (c == '{' && depth == 0) {
      line = util::trimSpace(line.substr(0, i));
      break;
    }
  }
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < line.size();) {
    // The ellipsis is added only when more text follows; a line of exactly 120 characters ends
    // without one.
    if (chars == kDeclarationChars) {
      out += "\xE2\x80\xA6";  // …
      break;
    }
    const util::Rune r = util::decodeRune(line, i);
    // A width of 0 is treated as 1, so the loop always advances.
    const auto width = static_cast<size_t>(r.width > 0 ? r.width : 1);
    // Control characters and DEL are shown as a space, keeping every declaration on a single line.
    if (r.cp < 0x20 || r.cp == 0x7F) out += ' ';
    else out.append(line.substr(i, width));
    i += width;
    ++chars;
  }
  return out;
}

// The view adopts the kept lines only when the file's stamp is unchanged and the entry is not
// racy. Otherwise it starts Unread, and the first line asked for reads the file.
DeclarationCache::File::File(DeclarationCache& cache, std::string file, long long maxFileSize)
    : cache_(&cache), file_(std::move(file)), maxFileSize_(maxFileSize) {
  auto resolved = cache_->root_.resolve(file_);
  if (!resolved.ok()) {
    state_ = State::Unreadable;
    return;
  }
  const FileStamp now = util::fileStampOf(resolved->st);
  std::lock_guard<std::mutex> lock(cache_->mu_);
  auto it = cache_->files_.find(file_);
  if (it != cache_->files_.end() && !it->second.racy && it->second.stamp == now) {
    state_ = State::Kept;
    stamp_ = it->second.stamp;
    texts_ = it->second.texts;
  }
}

// Lines already made are answered from texts_. Any other line triggers at most one file read per
// view; after it the state is Read, and later misses are served from data_.
const std::string& DeclarationCache::File::text(long long line) {
  // A reference to this static empty string is returned, so callers may hold it for the view's
  // lifetime.
  static const std::string none;
  if (line < 1 || state_ == State::Unreadable) return none;
  if (auto it = texts_.find(line); it != texts_.end()) return it->second;
  if (state_ != State::Read) {
    const int64_t readAt = util::wallClockNs();
    auto content = cache_->root_.readFile(file_, maxFileSize_);
    if (!content.ok()) {
      state_ = State::Unreadable;
      return none;
    }
    const FileStamp read = util::fileStampOf(content->st);
    // Lines kept from another version of the file are not mixed with this one's.
    if (state_ != State::Kept || read != stamp_) texts_.clear();
    state_ = State::Read;
    stamp_ = read;
    // A file modified close to the moment it was read is marked racy, so the next view reads it
    // again instead of trusting its stamp.
    racy_ = util::racilyClean(read, readAt);
    data_ = std::move(content->data);
  }
  // References to unordered_map elements survive rehashing, so the returned text stays valid while
  // more lines are added.
  return texts_.emplace(line, declarationText(lineOf(data_, line, starts_))).first->second;
}

// Only a view that read the file writes back. When 512 files are kept and this one is new, the
// whole cache is dropped rather than a single entry.
DeclarationCache::File::~File() {
  if (state_ != State::Read) return;
  std::lock_guard<std::mutex> lock(cache_->mu_);
  auto& files = cache_->files_;
  if (files.size() >= kFilesKept && files.count(file_) == 0) files.clear();
  Entry& e = files[file_];
  e.stamp = stamp_;
  e.racy = racy_;
  e.texts = std::move(texts_);
}

// The budget is room = maxBytes minus the notice's share. The JSON frame is charged first, then
// each visited declaration's bytes, and visiting stops at the first piece that does not fit.
MapAnswer renderMap(const projectIndex& idx, const MapRanking& ranking, const MapRequest& req, DeclarationCache& decls) {
  MapAnswer answer;
  for (uint32_t p = 0; p < idx.symbolCount(); ++p)
    if (inScope(idx.symbol(p).File, req.scope)) ++answer.total;
  // The notice takes at most this much, whatever is shown.
  const size_t noticeRoom = mapNotice(answer.total, answer.total + 1, req.leftOut).size() + (req.json ? 0 : 2);
  const size_t room = req.maxBytes > noticeRoom ? req.maxBytes - noticeRoom : 0;
  // The JSON skeleton, plus two numbers that each have at most as many digits as total.
  const size_t frame = req.json ? std::string("{\"files\":[],\"shown\":,\"total\":}").size() +
                                      2 * std::to_string(answer.total).size()
                                : 0;

  // The declaration lines of the files shown, each file read at most once.
  std::unordered_map<std::string_view, DeclarationCache::File> declarations;
  auto declarationOf = [&](uint32_t pos) -> const std::string& {
    const Symbol& s = idx.symbol(pos);
    auto it = declarations.find(s.File);
    if (it == declarations.end()) it = declarations.try_emplace(s.File, decls, s.File, req.maxFileSize).first;
    return it->second.text(s.Line);
  };
  std::vector<Shown> groups;
  std::unordered_map<std::string_view, size_t> groupOf;
  size_t used = frame;
  // Every shown line takes more than four bytes.
  const size_t most = room / 4 + 1;
  auto keep = [&](uint32_t pos) { return inScope(idx.symbol(pos).File, req.scope); };
  visitRanked(idx, ranking, keep, most, [&](uint32_t pos) {
    const Symbol& s = idx.symbol(pos);
    const std::string& decl = declarationOf(pos);
    // The piece is rendered, and its file read, before the fit check, so the declaration that ends
    // the answer is also read.
    std::string piece = req.json ? jsonSymbol(s, decl, ranking.score[pos]) : textLine(s, decl);
    auto it = groupOf.find(s.File);
    size_t cost = piece.size();
    // A file's first piece also pays for the file's header. In text form that is the name, its
    // newline and the blank line before it; in JSON it is the quoted name, the object around it
    // and a comma.
    if (it == groupOf.end()) {
      if (req.json) {
        std::string name;
        appendJSONString(name, s.File);
        cost += name.size() + std::string("{\"file\":,\"symbols\":[]}").size() + (groups.empty() ? 0 : 1);
      } else {
        cost += printable(s.File).size() + 1 + (groups.empty() ? 0 : 1);
      }
    } else if (req.json) {
      cost += 1;  // the comma
    }
    // Returning false ends the walk, so a smaller declaration further down is never tried. The
    // shown set is therefore always a prefix of the ranking.
    if (used + cost > room) return false;
    used += cost;
    if (it == groupOf.end()) {
      groupOf.emplace(s.File, groups.size());
      groups.push_back(Shown{s.File, {}});
      groups.back().pieces.push_back(std::move(piece));
    } else {
      groups[it->second].pieces.push_back(std::move(piece));
    }
    ++answer.shown;
    return true;
  });

  std::string body = assemble(groups, req.json, answer.shown, answer.total);
  std::string notice = mapNotice(answer.shown, answer.total, req.leftOut);
  // In JSON the notice is a separate text, so the body stays a single parseable object.
  if (req.json) {
    answer.texts.push_back(std::move(body));
    answer.texts.push_back(std::move(notice));
  } else {
    // The body already ends in "\n", so this adds a blank line before the notice.
    if (!body.empty()) body += '\n';
    body += notice;
    answer.texts.push_back(std::move(body));
  }
  return answer;
}

util::Result<MapFocus> resolveFocus(const projectIndex& idx, const std::vector<std::string>& entries) {
  std::vector<std::string_view> files;  // the index's files, each once
  // Only a repeat of the previous file is dropped; the sets below absorb any other repeat.
  for (uint32_t p = 0; p < idx.symbolCount(); ++p) {
    const std::string& f = idx.symbol(p).File;
    if (files.empty() || files.back() != f) files.push_back(f);
  }
  std::set<std::string> focusFiles;
  std::set<uint32_t> focusSymbols;
  for (const auto& raw : entries) {
    const std::string entry = util::trimSpaceCopy(raw);
    if (entry.empty()) return util::Error("focus entries must not be empty");
    // Each entry is first tried as a cleaned path. An entry that matches both a path and a symbol
    // name is taken as a path, and "." never matches as a path.
    const std::string asPath = util::toSlash(util::cleanPath(entry));
    bool found = false;
    for (std::string_view f : files)
      if (asPath != "." && inScope(f, asPath)) {
        focusFiles.emplace(f);
        found = true;
      }
    if (found) continue;
    const auto positions = resolveSymbolName(idx, entry);
    if (!positions.empty()) {
      focusSymbols.insert(positions.begin(), positions.end());
      continue;
    }
    std::string msg = "focus " + util::goQuote(entry) + " names no file, directory or symbol of the project";
    // At most three close names are offered.
    const auto close = closeSymbolNames(idx, entry, 3);
    for (size_t i = 0; i < close.size(); ++i) {
      msg += i == 0 ? "; close names: " : ", ";
      msg += close[i]->Name;
    }
    return util::Error(msg);
  }
  MapFocus focus;
  focus.files.assign(focusFiles.begin(), focusFiles.end());
  focus.symbols.assign(focusSymbols.begin(), focusSymbols.end());
  return focus;
}

// Names are trimmed and blanks are skipped, while a comma inside one name is rejected. Any "auto"
// selects auto detection at once. Otherwise the names are joined, so ["go", " python "] selects
// "go,python", and no names at all means "auto".
util::Result<LanguageSelection> mapLanguage(const OutlineManager& m, const std::vector<std::string>& languages) {
  std::string joined;
  for (const auto& l : languages) {
    const std::string_view t = util::trimSpace(l);
    if (t.empty()) continue;
    if (t.find(',') != std::string_view::npos)
      return util::Error("language names one language; give several as a list, got " + util::goQuote(l));
    if (util::equalFold(t, "auto")) return m.selectLanguage("auto");
    if (!joined.empty()) joined += ',';
    joined += t;
  }
  return m.selectLanguage(joined.empty() ? "auto" : joined);
}

namespace {

using mcp::OrderedJson;
using mcp::ToolResult;

OrderedJson prop(const char* type, const char* description) { return schemaProp(type, description); }

mcp::ToolDefinition defineOutlineMap(const OutlineManager& m) {
  OrderedJson props = OrderedJson::object();
  props["language"] = languageSchema(m);
  props["path"] = prop("string",
                       "Optional directory or file, relative to the project root: only the symbols declared below "
                       "it are listed (the ranking still counts the whole project).");
  OrderedJson focus = prop("array",
                           "Optional files, directories or symbol names you are working on: the ranking is "
                           "personalised towards them and what they refer to.");
  focus["items"] = OrderedJson{{"type", "string"}};
  props["focus"] = std::move(focus);
  props["max_tokens"] = prop("integer",
                             "The most tokens the answer may take, counted as bytes / 4 (default 4000, at least 50; "
                             "never more than the server's output bound).");
  OrderedJson format = prop("string",
                            "'text' (default): files in the order of their best symbol, one line per symbol with "
                            "its declaration; 'json': the same with each symbol's score.");
  format["enum"] = OrderedJson::array({"text", "json"});
  props["format"] = std::move(format);
  return {"outline_map",
          "A ranked map of the project: the symbols the rest of the code refers to most (PageRank over calls, "
          "uses, inheritance, imports and accesses), grouped by file with each declaration's first line, cut to "
          "max_tokens. Call it first on an unfamiliar project, then outline_symbol or outline_file to drill down.",
          mcp::objectSchema(std::move(props), {}), "Map the project", {true, std::nullopt, std::nullopt, false}};
}

// What the tool keeps between calls.
struct MapState {
  // Made once per tool instance, so both caches are shared by all its calls.
  explicit MapState(const OutlineManager& m) : decls(m.projectRoot()) {}
  MapCache ranked;
  DeclarationCache decls;
};

ToolResult handleOutlineMap(const OutlineManager& manager, MapState& state, const mcp::CallContext& ctx,
                            const mcp::ToolRequest& req) {
  struct {
    std::vector<std::string> Languages, Focus;
    std::string Path, Format;
    std::optional<long long> MaxTokens;
  } in;
  mcp::ArgBinder b(req.arguments, "outlineMapInput");
  b.strOrList("language", in.Languages)
      .str("path", in.Path)
      .strList("focus", in.Focus)
      .optInt("max_tokens", in.MaxTokens)
      .str("format", in.Format)
      .noOthers();
  if (!b.ok()) return ToolResult::error("invalid arguments: " + b.message());
  // The format is matched case-insensitively, and an empty format means text.
  const std::string format = util::toLower(util::trimSpace(in.Format));
  if (!format.empty() && format != "text" && format != "json")
    return ToolResult::error("invalid arguments: format must be \"text\" or \"json\", got " + util::goQuote(in.Format));
  const long long tokens = in.MaxTokens.value_or(kDefaultTokens);
  if (tokens < kFewestTokens)
    return ToolResult::error("invalid arguments: max_tokens must be " + std::to_string(kFewestTokens) +
                             " or more, got " + std::to_string(tokens));
  auto lang = mapLanguage(manager, in.Languages);
  if (!lang.ok()) return ToolResult::error("invalid arguments: " + lang.error().message);

  MapRequest r;
  r.json = format == "json";
  // Tokens are clamped before being multiplied by 4 so the product cannot overflow. The result is
  // then capped by the server's output bound when one is set.
  r.maxBytes = static_cast<size_t>(std::min<long long>(tokens, LLONG_MAX / 8)) * kBytesPerToken;
  if (manager.maxOutput() > 0) r.maxBytes = std::min(r.maxBytes, manager.maxOutput());
  if (!util::trimSpace(in.Path).empty()) {
    // The scope must lie inside the project; it is compared with the index's paths, never read.
    const std::string path = util::trimSpaceCopy(in.Path);
    auto resolved = manager.projectRoot().resolve(path);
    if (!resolved.ok()) return ToolResult::error("invalid arguments: " + resolved.error().message);
    std::string rel = path;
    // An absolute path is turned into a root-relative one to match the index's paths; a scope of
    // "." means the whole project.
    if (util::isAbsPath(path)) {
      auto absRoot = manager.projectRoot().absRoot();
      auto relOr = absRoot.ok() ? util::relPath(*absRoot, path) : util::Result<std::string>(absRoot.error());
      if (!relOr.ok()) return ToolResult::error("invalid arguments: " + relOr.error().message);
      rel = *relOr;
    }
    r.scope = util::toSlash(util::cleanPath(rel));
    if (r.scope == ".") r.scope.clear();
  }

  QueryControl control;
  control.cancelled = [&ctx] { return ctx.cancelled(); };
  if (ctx.wantsProgress())
    control.progress = [&ctx](size_t done, size_t total) {
      ctx.progress(static_cast<double>(done),
                   total > 0 ? std::optional<double>(static_cast<double>(total)) : std::nullopt);
    };
  auto built = manager.buildProjectIndex(*lang, control);
  if (!built.ok()) return ToolResult::error("failed to map the project: " + built.error().message);
  // Cancellation is checked even when the build succeeded, so a cancelled call never returns a
  // map.
  if (control.stop()) return ToolResult::error("failed to map the project: " + util::canceledError().message);
  const auto& idx = built->index;
  r.leftOut = built->leftOut.size();
  r.maxFileSize = manager.maxFileSize();

  // The cache key is the language selection's key. A focused ranking is made only when focus
  // entries are given; otherwise the cached base ranking is used.
  auto ranked = state.ranked.ranked(lang->key(), idx);
  std::shared_ptr<const MapRanking> focused;
  if (!in.Focus.empty()) {
    auto focus = resolveFocus(*idx, in.Focus);
    if (!focus.ok()) return ToolResult::error("invalid arguments: " + focus.error().message);
    focused = ranked->focused(*idx, *focus);
  }
  const MapRanking& ranking = focused != nullptr ? *focused : ranked->base();

  MapAnswer a = renderMap(*idx, ranking, r, state.decls);
  // When nothing is in scope, a plain sentence is returned in place of the map, even in JSON form.
  if (a.total == 0) {
    std::string none = r.scope.empty() ? "No symbols found in the project."
                                       : "No symbols found under '" + r.scope + "'.";
    return ToolResult::text(std::move(none));
  }
  ToolResult result;
  result.texts = std::move(a.texts);
  return result;
}

}  // namespace

mcp::Tool OutlineMapTool(std::shared_ptr<const OutlineManager> manager) {
  auto state = std::make_shared<MapState>(*manager);
  mcp::ToolDefinition def = defineOutlineMap(*manager);
  return {std::move(def), [manager, state](const mcp::CallContext& c, const mcp::ToolRequest& r) {
            return handleOutlineMap(*manager, *state, c, r);
          }};
}

}  // namespace tarnwick::outline
