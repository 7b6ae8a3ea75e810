#include "outline/languages/phpext/render.h"

#include <re2/re2.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "util/regex.h"
#include "util/text.h"

namespace tarnwick::outline::phpext {

namespace {

// A render call with a literal first argument: group 1 the single-quoted name, group 2 the
// double-quoted one (no "$": an interpolated name is built at run time). The literal must be
// followed by "," or ")", so a concatenation is no match.
const auto reRenderCall = util::lazyRegex(
    R"re(->\s*(?:render|renderView|renderStorefront)\s*\(\s*(?:'([^'\\]*)'|"([^"\\$]*)")\s*[,)])re");
// The template attribute, short or fully qualified, with the name first or named.
const auto reTemplateAttr = util::lazyRegex(
    R"re(#\[\s*(?:\\?Symfony\\Bridge\\Twig\\Attribute\\)?Template\s*\(\s*(?:template\s*:\s*)?(?:'([^'\\]*)'|"([^"\\$]*)")\s*[,)])re");

bool isIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// The end of a heredoc or nowdoc opened by "<<<" at i (the offset just past its closing
// identifier), or npos when the text at i opens none.
size_t heredocEnd(std::string_view t, size_t i) {
  size_t k = i + 3;
  while (k < t.size() && (t[k] == ' ' || t[k] == '\t')) ++k;
  const bool quoted = k < t.size() && (t[k] == '\'' || t[k] == '"');
  if (quoted) ++k;
  const size_t idStart = k;
  while (k < t.size() && isIdentChar(t[k])) ++k;
  if (k == idStart) return std::string_view::npos;
  const std::string_view id = t.substr(idStart, k - idStart);
  if (quoted) ++k;
  // The closing identifier starts a line (after white space) and is not followed by a name
  // character.
  for (size_t nl = t.find('\n', k); nl != std::string_view::npos; nl = t.find('\n', nl + 1)) {
    size_t s = nl + 1;
    while (s < t.size() && (t[s] == ' ' || t[s] == '\t')) ++s;
    if (t.substr(s, id.size()) == id && (s + id.size() >= t.size() || !isIdentChar(t[s + id.size()])))
      return s + id.size();
  }
  return t.size();
}

}  // namespace

std::vector<std::pair<size_t, size_t>> commentAndStringSpans(std::string_view t) {
  std::vector<std::pair<size_t, size_t>> out;
  const size_t n = t.size();
  size_t i = 0;
  while (i < n) {
    const char c = t[i];
    if ((c == '/' && i + 1 < n && t[i + 1] == '/') || (c == '#' && !(i + 1 < n && t[i + 1] == '['))) {
      const size_t start = i;
      while (i < n && t[i] != '\n') ++i;
      out.emplace_back(start, i);
    } else if (c == '/' && i + 1 < n && t[i + 1] == '*') {
      const size_t close = t.find("*/", i + 2);
      const size_t end = close == std::string_view::npos ? n : close + 2;
      out.emplace_back(i, end);
      i = end;
    } else if (c == '\'' || c == '"' || c == '`') {
      const size_t start = i++;
      while (i < n && t[i] != c) i += t[i] == '\\' ? 2 : 1;
      i = std::min(n, i + 1);
      out.emplace_back(start, i);
    } else if (c == '<' && t.substr(i, 3) == "<<<") {
      const size_t end = heredocEnd(t, i);
      if (end == std::string_view::npos) {
        i += 3;
      } else {
        out.emplace_back(i, end);
        i = end;
      }
    } else {
      ++i;
    }
  }
  return out;
}

bool renderPatternsCompiled() { return reRenderCall->ok() && reTemplateAttr->ok(); }

bool isRenderEdge(const Relation& r) {
  return r.Kind == kinds::Uses && r.To.Kind == kinds::Template && r.To.File == r.From.File;
}

void appendRenderEdges(const FileAnalysis& a, std::string_view content, std::vector<Relation>& out) {
  const std::string_view t = a.text.text();
  const bool calls = util::contains(t, "->") && (util::contains(t, "render"));
  const bool attrs = util::contains(t, "Template");
  if (!calls && !attrs) return;
  const auto spans = commentAndStringSpans(content);
  auto inCommentOrString = [&](size_t at) {
    auto it = std::upper_bound(spans.begin(), spans.end(), at,
                               [](size_t x, const std::pair<size_t, size_t>& s) { return x < s.first; });
    return it != spans.begin() && at < std::prev(it)->second;
  };
  // Sites in text order: {offset, method, name}.
  struct Site {
    size_t at;
    const Symbol* from;
    std::string_view name;
  };
  std::vector<Site> sites;
  auto nameOf = [&](const util::Match& m) { return m.has(1) ? m.str(content, 1) : m.str(content, 2); };
  if (calls) {
    for (const auto& m : util::findAll(*reRenderCall, a.text)) {
      const size_t at = static_cast<size_t>(m.start());
      if (inCommentOrString(at)) continue;
      sites.push_back({at, a.enclosing(at), nameOf(m)});
    }
  }
  if (attrs) {
    for (const auto& m : util::findAll(*reTemplateAttr, a.text)) {
      const size_t at = static_cast<size_t>(m.start());
      if (inCommentOrString(at)) continue;
      // The method the attribute stands before: the first declaration after it.
      auto next = std::lower_bound(a.functions.begin(), a.functions.end(), static_cast<size_t>(m.end()),
                                   [](const util::Match& d, size_t x) { return static_cast<size_t>(d.start()) < x; });
      if (next == a.functions.end()) continue;
      // A method declared on the attribute's own line is no declaration this analysis lists:
      // the next one listed is another method.
      const size_t from = static_cast<size_t>(m.end()), to = static_cast<size_t>(next->start());
      if (util::contains(t.substr(from, to - from), "function")) continue;
      sites.push_back({at, a.enclosing(static_cast<size_t>(next->start())), nameOf(m)});
    }
  }
  std::stable_sort(sites.begin(), sites.end(), [](const Site& x, const Site& y) { return x.at < y.at; });
  std::set<std::pair<const Symbol*, std::string_view>> seen;
  for (const auto& s : sites) {
    const std::string_view name = util::trimSpace(s.name);
    if (s.from == nullptr || !name.ends_with(".twig") || !seen.emplace(s.from, name).second) continue;
    out.push_back(Relation{*s.from, Symbol{std::string(name), kinds::Template, a.path, a.lines.lineOf(s.at), ""},
                           std::string(kinds::Uses)});
  }
}

}  // namespace tarnwick::outline::phpext
