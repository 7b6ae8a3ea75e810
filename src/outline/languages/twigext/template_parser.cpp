/*
 * Turns template text into a node tree in two passes. lexTemplate cuts the text into text, print,
 * tag and comment segments, each with the line it starts on; templateParser then reads those
 * segments in order, renames tags through the dialect's aliases and recurses into each container's
 * body until its end tag. The tag helpers split tag text and parse the arguments of macro, import,
 * from, include and embed tags. parseTemplateWithOptions runs both passes, and an error from
 * either one aborts the whole template.
 */
#include "outline/languages/twigext/template_parser.h"

#include <algorithm>
#include <array>

#include "util/line_index.h"
#include "util/text.h"

namespace tarnwick::outline::twigext {

namespace {

std::string lineMessage(std::string_view what, int line) {
  return std::string(what) + " at line " + std::to_string(line);
}

bool isWhitespaceControl(char c) { return c == '-' || c == '~'; }

// The inner text of a print or tag: one marker off each end, then trimmed.
std::string stripMarkers(std::string_view inner) {
  if (!inner.empty() && isWhitespaceControl(inner.front())) inner.remove_prefix(1);
  if (!inner.empty() && isWhitespaceControl(inner.back())) inner.remove_suffix(1);
  return std::string(util::trimSpace(inner));
}

// Words that end the template expression of include and embed, so "'a.twig' with {x: 1} only"
// parses just "'a.twig'".
const std::vector<std::string_view>& templateStopKeywords() {
  static const std::vector<std::string_view> stops{"with", "ignore", "only", "sandboxed"};
  return stops;
}

}  // namespace

// ---------------------------------------------------------------- lexer

util::Result<delimitedText> readDelimited(std::string_view content, std::string_view delimiter) {
  // A delimiter inside a quoted string does not count, and there a backslash skips the next byte;
  // the result holds the text before the delimiter and the bytes consumed including it. Example:
  // "x '%}' %} rest" with "%}" gives inner "x '%}' " and consumed 9. A quote that never closes
  // hides every later delimiter.
  char quote = 0;
  for (size_t i = 0; i < content.size(); ++i) {
    const char c = content[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (content.substr(i).starts_with(delimiter)) {
      return delimitedText{content.substr(0, i), i + delimiter.size()};
    }
  }
  return util::Error("delimiter " + util::goQuote(delimiter) + " not found");
}

util::Result<std::vector<segment>> lexTemplate(std::string_view content) {
  std::vector<segment> segments;
  const size_t n = content.size();
  const util::LineIndex lines(content);
  size_t cursor = 0;
  while (cursor < n) {
    // Text before the next "{" becomes its own segment, numbered by the line where it starts.
    const size_t brace = content.find('{', cursor);
    if (brace == std::string_view::npos) {
      segments.push_back({segmentText, std::string(content.substr(cursor)), lines.lineOf(cursor)});
      break;
    }
    if (brace > cursor)
      segments.push_back({segmentText, std::string(content.substr(cursor, brace - cursor)), lines.lineOf(cursor)});
    const int line = lines.lineOf(brace);
    // A "{" as the very last byte stays literal text.
    if (brace + 1 == n) {
      segments.push_back({segmentText, "{", line});
      break;
    }
    const char next = content[brace + 1];
    if (next == '#') {
      // A comment ends at the first "#}" with no regard for quotes, so comments cannot nest.
      const size_t end = content.find("#}", brace + 2);
      if (end == std::string_view::npos) return util::Error(lineMessage("unterminated twig comment", line));
      segments.push_back({segmentComment, std::string(content.substr(brace + 2, end - brace - 2)), line});
      cursor = end + 2;
    } else if (next == '%' || next == '{') {
      const bool isTag = next == '%';
      auto inner = readDelimited(content.substr(brace + 2), isTag ? "%}" : "}}");
      if (!inner.ok()) {
        return util::Error(lineMessage(isTag ? "unterminated twig tag" : "unterminated twig print tag", line));
      }
      segments.push_back({isTag ? segmentTag : segmentPrint, stripMarkers(inner->inner), line});
      // consumed counts from just past the opening pair, hence brace + 2.
      const size_t end = brace + 2 + inner->consumed;
      cursor = end;
    } else {
      // Any other "{" becomes a one-byte text segment and scanning resumes right after it, so
      // "a{b" yields the three text segments "a", "{" and "b".
      segments.push_back({segmentText, "{", line});
      cursor = brace + 1;
    }
  }
  return segments;
}

// Rebuilds a segment with single spaces and without whitespace-control markers, so the result can
// differ from the original bytes; parseVerbatimBody relies on it.
std::string segmentSource(const segment& s) {
  switch (s.kind) {
    case segmentText: return s.raw;
    case segmentPrint: return "{{ " + s.raw + " }}";
    case segmentTag: return "{% " + s.raw + " %}";
    case segmentComment: return "{# " + s.raw + " #}";
  }
  return s.raw;
}

// ---------------------------------------------------------------- tag helpers

tagParts splitTag(std::string_view raw) {
  // Splits at the first whitespace rune, decoded so that non-ASCII spaces count: "block  content"
  // gives name "block" and args "content"; with no whitespace the args are empty.
  raw = util::trimSpace(raw);
  for (size_t i = 0; i < raw.size();) {
    const util::Rune r = util::decodeRune(raw, i);
    if (util::isSpaceRune(r.cp)) {
      return {std::string(raw.substr(0, i)), std::string(util::trimSpace(raw.substr(i + r.width)))};
    }
    i += r.width;
  }
  return {std::string(raw), ""};
}

std::string_view containerEndTag(std::string_view name) {
  // Tags whose body runs to the listed end tag; any other name gives an empty view, and parseTag
  // then reads no body.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> containerEndTags{{
      {"apply", "endapply"},       {"autoescape", "endautoescape"}, {"block", "endblock"},
      {"cache", "endcache"},       {"embed", "endembed"},           {"filter", "endfilter"},
      {"for", "endfor"},           {"if", "endif"},                 {"macro", "endmacro"},
      {"sandbox", "endsandbox"},   {"set", "endset"},               {"spaceless", "endspaceless"},
      {"trans", "endtrans"},       {"verbatim", "endverbatim"},     {"with", "endwith"},
  }};
  for (const auto& [tag, end] : containerEndTags) {
    if (tag == name) return end;
  }
  return {};
}

bool isContainerTag(std::string_view name, std::string_view args) {
  // Only a "set" containing "=" stands alone: "{% set x = 1 %}" has no body, "{% set x %}…{%
  // endset %}" has one; every other name answers true, so callers also consult containerEndTag.
  return !(name == "set" && args.find('=') != std::string_view::npos);
}

std::string firstIdentifier(std::string_view raw) {
  for (const auto& t : tokenizeExpr(raw, 1)) {
    if (t.kind == exprIdentifier) return t.value;
  }
  return "";
}

// Takes the name from the first token and the parameter names from inside the parentheses,
// skipping defaults. Without a leading identifier the name stays empty, which parseTag reports as
// an error; without "(" the signature has no parameters.
macroSignature parseMacroSignature(std::string_view raw, int line) {
  const std::vector<exprToken> tokens = tokenizeExpr(raw, line);
  macroSignature sig;
  if (tokens.empty() || tokens[0].kind != exprIdentifier) return sig;
  sig.name = tokens[0].value;
  if (tokens.size() < 2 || !tokens[1].isPunct("(")) return sig;
  size_t i = 2;
  while (i < tokens.size()) {
    const exprToken& t = tokens[i];
    if (t.isPunct(")")) break;
    // Tokens in the list that are not identifiers are stepped over one at a time.
    if (t.kind != exprIdentifier) {
      ++i;
      continue;
    }
    sig.params.push_back(t.value);
    ++i;
    if (i < tokens.size() && tokens[i].is(exprOperator, "=")) {
      // The default value runs to the first "," or closing bracket that stands at depth zero
      // before it is counted: «a = f(1), b = [x, y]» has two defaults.
      ++i;
      int depth = 0;
      while (i < tokens.size()) {
        const exprToken& u = tokens[i];
        // Testing before the depth is updated lets the list's own ")" end the last default.
        if (depth == 0 && (u.isPunct(",") || isClosingBracket(u))) break;
        depth = nextBracketDepth(depth, u);
        ++i;
      }
    }
    if (i < tokens.size() && tokens[i].isPunct(",")) ++i;
  }
  return sig;
}

// "'forms.twig' as forms" gives the template expression and alias "forms". Without a top-level
// "as" the whole text is the template and the alias stays empty; with "as" first the template is
// left unset, and an alias is taken only when an identifier follows "as".
util::Result<importStatement> parseImportStatement(std::string_view raw, int line) {
  const std::vector<exprToken> tokens = tokenizeExpr(raw, line);
  const long as = findTopLevelIdentifier(tokens, "as");
  importStatement st;
  if (as < 0) {
    auto e = parseExpression(raw, line);
    if (!e.ok()) return e.error();
    st.template_ = std::move(e.value());
    return st;
  }
  if (as > 0) {
    auto e = parseExpressionTokens(TokenSpan(tokens).first(as), line);
    if (!e.ok()) return e.error();
    st.template_ = std::move(e.value());
  }
  const size_t next = static_cast<size_t>(as) + 1;
  if (next < tokens.size() && tokens[next].kind == exprIdentifier) st.alias = tokens[next].value;
  return st;
}

// "'m.twig' import a, b as c" gives the template plus macro a with no alias and macro b aliased c.
// With no top-level "import" the whole text is the template and no macros are read.
util::Result<fromImportStatement> parseFromImportStatement(std::string_view raw, int line) {
  const std::vector<exprToken> tokens = tokenizeExpr(raw, line);
  const long imp = findTopLevelIdentifier(tokens, "import");
  fromImportStatement st;
  if (imp < 0) {
    auto e = parseExpression(raw, line);
    if (!e.ok()) return e.error();
    st.template_ = std::move(e.value());
    return st;
  }
  if (imp > 0) {
    auto e = parseExpressionTokens(TokenSpan(tokens).first(imp), line);
    if (!e.ok()) return e.error();
    st.template_ = std::move(e.value());
  }
  // imp is not negative here, so the macro list starts right after "import"; a chunk that does not
  // begin with an identifier, such as an empty one after a trailing comma, is dropped.
  for (const auto& chunk : splitTopLevel(TokenSpan(tokens).subspan(imp + 1), ",")) {
    if (chunk.empty() || chunk[0].kind != exprIdentifier) continue;
    importedMacro m{chunk[0].value, "", chunk[0].line};
    const long as = findTopLevelIdentifier(chunk, "as");
    if (as >= 0 && static_cast<size_t>(as) + 1 < chunk.size() && chunk[as + 1].kind == exprIdentifier) {
      m.alias = chunk[as + 1].value;
    }
    st.macros.push_back(std::move(m));
  }
  return st;
}

// Cuts the tokens at the first stop keyword standing at bracket depth zero; a keyword inside
// brackets does not cut. Empty text, or text that starts with a stop keyword, gives a null
// expression rather than an error.
util::Result<ExprPtr> parseLeadingExpression(std::string_view raw, int line,
                                             const std::vector<std::string_view>& stopKeywords) {
  const std::vector<exprToken> tokens = tokenizeExpr(raw, line);
  size_t end = tokens.size();
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    depth = nextBracketDepth(depth, tokens[i]);
    if (depth == 0 && tokens[i].kind == exprIdentifier &&
        std::find(stopKeywords.begin(), stopKeywords.end(), tokens[i].value) != stopKeywords.end()) {
      end = i;
      break;
    }
  }
  if (end == 0) return ExprPtr{};
  return parseExpressionTokens(TokenSpan(tokens).first(end), line);
}

// ---------------------------------------------------------------- tag parser

namespace {

struct parsedNodes {
  NodeList nodes;
  std::string endTag;  // the end tag that stopped the list; empty at the top level
};

// Consumes the segments once, front to back: pos_ is shared by every recursive call, so a body's
// parseNodes leaves it just past the end tag and the enclosing list continues from there; depth_
// counts the open containers.
class templateParser {
 public:
  templateParser(std::vector<segment> segments, const parserOptions& options)
      : segments_(std::move(segments)), options_(options) {}

  // Reads nodes up to the end tag `until` (consumed, yields no node), or to the end of the
  // segments when `until` is empty.
  util::Result<parsedNodes> parseNodes(std::string_view until) {
    parsedNodes out;
    while (pos_ < segments_.size()) {
      // Text and comment segments are moved out, which is safe because pos_ has already passed
      // them.
      segment& seg = segments_[pos_++];
      switch (seg.kind) {
        case segmentText:
          if (!seg.raw.empty()) out.nodes.push_back(std::make_unique<textNode>(std::move(seg.raw), seg.line));
          break;
        case segmentPrint: {
          auto e = parseExpression(seg.raw, seg.line);
          if (!e.ok()) return e.error();
          out.nodes.push_back(std::make_unique<printNode>(std::move(e.value()), seg.line));
          break;
        }
        case segmentComment:
          out.nodes.push_back(std::make_unique<commentNode>(std::move(seg.raw), seg.line));
          break;
        case segmentTag: {
          tagParts tag = splitTag(seg.raw);
          tag.name = normalizeTagName(tag.name);
          // Names are compared after alias normalization, so "endsw_embed" closes an embed body;
          // an end tag other than the one awaited goes on to parseTag like any other tag.
          if (!until.empty() && tag.name == until) {
            out.endTag = std::move(tag.name);
            return out;
          }
          auto node = parseTag(tag.name, tag.args, seg.line);
          if (!node.ok()) return node.error();
          // parseTag gives no node for a tag with no name, such as "{% %}".
          if (node.value()) out.nodes.push_back(std::move(node.value()));
          break;
        }
      }
    }
    // Running out of segments while a body is still open is an error naming the awaited end tag.
    if (!until.empty()) return util::Error("expected one of [" + std::string(until) + "] before end of template");
    return out;
  }

 private:
  std::string normalizeTagName(const std::string& name) const {
    auto it = options_.tagAliases.find(name);
    return it == options_.tagAliases.end() ? name : it->second;
  }

  // A container's body, one nesting level deeper than the tag that opens it.
  util::Result<NodeList> parseBody(std::string_view endTag, int line) {
    // Bounds the recursion, since parseNodes and parseBody call each other once per open
    // container; the count is restored before the result is checked, so it also unwinds on error.
    if (depth_ >= maxNestingDepth) {
      return util::Error(lineMessage("twig tags nested deeper than " + std::to_string(maxNestingDepth) + " levels", line));
    }
    ++depth_;
    auto body = parseNodes(endTag);
    --depth_;
    if (!body.ok()) return body.error();
    return std::move(body->nodes);
  }

  util::Result<std::string> parseVerbatimBody() {
    // Segments up to endverbatim are turned back into source without being parsed; the end tag's
    // name is not alias-normalized, and the text is rebuilt by segmentSource rather than copied
    // byte for byte.
    std::string text;
    while (pos_ < segments_.size()) {
      const segment& seg = segments_[pos_++];
      if (seg.kind == segmentTag && splitTag(seg.raw).name == "endverbatim") return text;
      text += segmentSource(seg);
    }
    return util::Error("missing endverbatim tag");
  }

  util::Result<NodePtr> parseTag(const std::string& name, const std::string& args, int line) {
    // The special tags are matched first, so verbatim is handled here and never through the
    // container table that also lists it.
    if (name.empty()) return NodePtr{};
    if (name == "use") {
      auto e = parseExpression(args, line);
      if (!e.ok()) return e.error();
      return NodePtr(std::make_unique<useNode>(std::move(e.value()), line));
    }
    if (name == "from") {
      auto st = parseFromImportStatement(args, line);
      if (!st.ok()) return st.error();
      return NodePtr(std::make_unique<fromImportNode>(std::move(st->template_), std::move(st->macros), line));
    }
    if (name == "block") return parseBlock(args, line);
    if (name == "embed") {
      // Only the expression before with, ignore, only or sandboxed names the embedded template;
      // the rest of the arguments are not kept.
      auto e = parseLeadingExpression(args, line, templateStopKeywords());
      if (!e.ok()) return e.error();
      auto body = parseBody("endembed", line);
      if (!body.ok()) return body.error();
      return NodePtr(std::make_unique<embedNode>(std::move(e.value()), std::move(body.value()), line));
    }
    if (name == "macro") {
      macroSignature sig = parseMacroSignature(args, line);
      if (sig.name.empty()) return util::Error(lineMessage("expected macro signature", line));
      auto body = parseBody("endmacro", line);
      if (!body.ok()) return body.error();
      return NodePtr(
          std::make_unique<macroNode>(std::move(sig.name), std::move(sig.params), std::move(body.value()), line));
    }
    if (name == "import") {
      auto st = parseImportStatement(args, line);
      if (!st.ok()) return st.error();
      return NodePtr(std::make_unique<importNode>(std::move(st->template_), std::move(st->alias), line));
    }
    if (name == "extends") {
      auto e = parseExpression(args, line);
      if (!e.ok()) return e.error();
      return NodePtr(std::make_unique<extendsNode>(std::move(e.value()), line));
    }
    if (name == "include") {
      // As with embed, only the leading template expression is kept.
      auto e = parseLeadingExpression(args, line, templateStopKeywords());
      if (!e.ok()) return e.error();
      return NodePtr(std::make_unique<includeNode>(std::move(e.value()), line));
    }
    if (name == "verbatim") {
      auto text = parseVerbatimBody();
      if (!text.ok()) return text.error();
      return NodePtr(std::make_unique<textNode>(std::move(text.value()), line));
    }
    // Every other tag's arguments must parse as an expression; a failure aborts the whole
    // template.
    auto e = parseExpression(args, line);
    if (!e.ok()) return e.error();
    NodeList body;
    // A body is read only for a listed container, and never for an assigning "set".
    if (std::string_view end = containerEndTag(name); !end.empty() && isContainerTag(name, args)) {
      auto b = parseBody(end, line);
      if (!b.ok()) return b.error();
      body = std::move(b.value());
    }
    return NodePtr(std::make_unique<genericTagNode>(name, args, std::move(e.value()), std::move(body), line));
  }

  // «{% block name %}…{% endblock %}», or the short form «{% block name expr %}»: a name followed
  // by more tokens has no body and no end tag, and stands for printing that expression.
  util::Result<NodePtr> parseBlock(const std::string& args, int line) {
    // The block name is the first identifier token, whatever precedes it; any tokens after it form
    // the short form's expression.
    const std::vector<exprToken> tokens = tokenizeExpr(args, line);
    auto it = std::find_if(tokens.begin(), tokens.end(), [](const exprToken& t) { return t.kind == exprIdentifier; });
    if (it == tokens.end()) return util::Error(lineMessage("expected block name", line));
    std::string blockName = it->value;
    const size_t rest = static_cast<size_t>(it - tokens.begin()) + 1;
    NodeList body;
    if (rest < tokens.size()) {
      auto e = parseExpressionTokens(TokenSpan(tokens).subspan(rest), line);
      if (!e.ok()) return e.error();
      body.push_back(std::make_unique<printNode>(std::move(e.value()), line));
    } else {
      auto b = parseBody("endblock", line);
      if (!b.ok()) return b.error();
      body = std::move(b.value());
    }
    return NodePtr(std::make_unique<blockNode>(std::move(blockName), std::move(body), line));
  }

  // The parser owns its segments, but options_ is only a reference, so the options must outlive
  // the parser.
  std::vector<segment> segments_;
  size_t pos_ = 0;
  const parserOptions& options_;
  int depth_ = 0;
};

}  // namespace

util::Result<std::unique_ptr<templateNode>> parseTemplateWithOptions(std::string_view content,
                                                                     const parserOptions& options) {
  // Lexing completes before parsing starts, so a lexer error such as an unterminated comment is
  // reported before any parse error.
  auto segments = lexTemplate(content);
  if (!segments.ok()) return segments.error();
  templateParser parser(std::move(segments.value()), options);
  // An empty end tag makes the top level read to the last segment.
  auto nodes = parser.parseNodes({});
  if (!nodes.ok()) return nodes.error();
  return std::make_unique<templateNode>(std::move(nodes->nodes));
}

}  // namespace tarnwick::outline::twigext
